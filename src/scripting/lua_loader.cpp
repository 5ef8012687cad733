/*
 * Finds script bytes by path, from source folders or from bundles depending on the mode chosen at
 * construction. In bundle mode a path is split into a bundle key and an asset name; the open
 * bundle under that key is tried, or a bundle file in the data folder if none is open, and then
 * the texts added one by one. AddBundle and closeBundle keep the map of open bundles, whose
 * entries either own their bundle or share the resource manager's.
 */
#include "src/scripting/lua_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/asset.h"
#include "engine/bundle/bundle.h"
#include "engine/engine_log.h"
#include "engine/text_case.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/resources/resource_manager.h"

namespace morvane {

namespace {
// Searches from the start after every cut, so a match formed by joining the two sides goes too;
// part must not be empty or the loop never ends.
void eraseAll(std::string& text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part))
    text.erase(at, part.size());
}

std::optional<std::string> readDiskFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A file on a case-sensitive disk found by its lower-cased relative name.
std::optional<std::filesystem::path> findIgnoringCase(const std::filesystem::path& folder,
                                                      const std::string& relative) {
  std::filesystem::path at = folder;
  std::error_code error;
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    // An exact name wins without listing the folder; the scan below is the fallback for a name
    // cased differently on disk.
    if (std::filesystem::exists(at / part, error)) {
      at /= part;
      continue;
    }
    bool found = false;
    for (auto& entry : std::filesystem::directory_iterator(at, error)) {
      if (engine::toLowerAscii(entry.path().filename().string()) == engine::toLowerAscii(part)) {
        at = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  // A path that ends at a folder, as an empty relative name does, is no script.
  if (!std::filesystem::is_regular_file(at, error)) return std::nullopt;
  return at;
}
}  // namespace

engine::Bundle* LuaLoader::OpenBundle::get() const {
  return owned ? owned.get() : shared.get();
}

LuaLoader::LuaLoader(bool beZip) : beZip_(beZip) {}

LuaLoader::~LuaLoader() = default;

void LuaLoader::AddSearchPath(std::string folder) {
  searchPaths_.push_back(std::move(folder));
}

std::string LuaLoader::BundleKeyOfFile(const std::string& bundleFileName) {
  std::string key = bundleFileName;
  eraseAll(key, "lua/");
  eraseAll(key, ".brik");
  return engine::toLowerAscii(key);
}

LuaLoader::ScriptLocation LuaLoader::LocateScript(const std::string& path) {
  ScriptLocation location{"lua", path};
  auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    // Folders become part of the key: "Logic/UI/Panel" gives "lua_logic_ui" and "Panel.lua.bytes".
    // A slash in first place adds nothing, so "/Main" still belongs to "lua". Only the key is
    // lower-cased; the asset name keeps its case.
    if (slash != 0) location.bundleKey += "_" + path.substr(0, slash);
    location.assetName = path.substr(slash + 1);
  }
  location.bundleKey = engine::toLowerAscii(location.bundleKey);
  std::replace(location.bundleKey.begin(), location.bundleKey.end(), '/', '_');
  if (!location.assetName.ends_with(".lua") && !location.assetName.ends_with(".pb"))
    location.assetName += ".lua";
  location.assetName += ".bytes";
  return location;
}

bool LuaLoader::HasBundle(const std::string& bundleKey) const {
  auto it = bundles_.find(bundleKey);
  // An entry whose bundle is gone or unloaded counts as not open, so AddBundle opens it again.
  return it != bundles_.end() && it->second.get() && !it->second.get()->isUnloaded();
}

void LuaLoader::AddBundle(const std::string& bundleName,
                          std::function<void(const std::string&)> loaded,
                          const std::string& manifestName, const std::string& bundleKey,
                          bool reload) {
  std::string key = bundleKey.empty() ? BundleKeyOfFile(bundleName) : bundleKey;
  if (HasBundle(key)) {
    if (!reload) {
      // Already open: the callback runs before AddBundle returns, so callers must be ready for
      // that.
      if (loaded) loaded(bundleName);
      return;
    }
    closeBundle(key);
  }
  std::string file = Util::GetFinalPath(bundleName, false);
  std::error_code error;
  if (file.rfind(Util::AppContentPath(), 0) != 0 && std::filesystem::is_regular_file(file, error)) {
    // A hot-update or data-folder copy: opened here.
    auto opened = engine::Bundle::open(file);
    if (!opened) {
      engine::EngineLog::instance().error("Lua bundle " + bundleName + ": " + opened.error());
      return;
    }
    // The entry goes in before the callback runs, so a script read from the callback finds the
    // bundle.
    bundles_[key] = OpenBundle{std::move(opened).value(), {}, bundleName, manifestName};
    if (loaded) loaded(bundleName);
    return;
  }
  // Inside the application package: the resource manager reads it.
  auto* resources = AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
  if (!resources) {
    engine::EngineLog::instance().error("Lua bundle " + bundleName + ": no resource manager");
    return;
  }
  resources->LoadAssetBundleAtOnce(
      bundleName,
      [this, key, bundleName, manifestName, loaded](engine::Ref<engine::Bundle> bundle) {
        if (!bundle) return;
        bundles_[key] = OpenBundle{nullptr, std::move(bundle), bundleName, manifestName};
        if (loaded) loaded(bundleName);
      },
      manifestName);
}

void LuaLoader::closeBundle(const std::string& key) {
  auto it = bundles_.find(key);
  if (it == bundles_.end()) return;
  // Clear passes a reference to the map's own key, so key must not be read after the erase; the
  // entry is moved out first to keep the bundle reachable for its release.
  OpenBundle open = std::move(it->second);
  bundles_.erase(it);
  if (open.owned) {
    (void)open.owned->unload(true);
    return;
  }
  if (auto* resources = AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource)) {
    // The manager keeps its records by bundle file name ("lua_logic.brik").
    std::string folder;
    resources->UnloadBundle(
        resources->GetRealBundleName(open.bundleName, folder, open.manifestName, false),
        open.manifestName);
  }
  // If the reference still resolves after the manager's release, the bundle is unloaded here.
  if (auto* bundle = open.shared.get()) (void)bundle->unload(true);
}

void LuaLoader::RemoveBundle(const std::string& bundleKey) {
  closeBundle(bundleKey);
}

void LuaLoader::Clear() {
  while (!bundles_.empty()) closeBundle(bundles_.begin()->first);
  singleTexts_.clear();
}

void LuaLoader::AddSingleText(const std::string& assetName, std::string bytes) {
  singleTexts_[assetName] = std::move(bytes);
}

std::optional<std::string> LuaLoader::readFromBundle(engine::Bundle& bundle,
                                                     const std::string& asset) {
  auto loaded = bundle.load(asset, engine::AssetKind::Text);
  if (!loaded) return std::nullopt;
  return loaded.value()->bytes();
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& path) {
  if (!beZip_) {
    // Source folders, names matched without regard to case.
    std::string name = engine::toLowerAscii(path);
    if (!name.ends_with(".lua") && !name.ends_with(".pb")) name += ".lua";
    // The first folder that has the file wins, so the order of AddSearchPath calls sets the
    // precedence.
    for (auto& folder : searchPaths_)
      if (auto file = findIgnoringCase(folder, name)) return readDiskFile(*file);
    return std::nullopt;
  }
  auto location = LocateScript(path);
  std::optional<std::string> bytes;
  auto it = bundles_.find(location.bundleKey);
  if (it != bundles_.end() && it->second.get() && !it->second.get()->isUnloaded()) {
    bytes = readFromBundle(*it->second.get(), location.assetName);
  } else {
    // Without an open bundle, "Logic/PGame" is looked for in "lua/lua_logic.brik" under the data
    // path.
    std::filesystem::path fallback = Util::DataPath + "lua/" + location.bundleKey + ".brik";
    std::error_code error;
    if (std::filesystem::is_regular_file(fallback, error)) {
      // Opened for this read only.
      if (auto opened = engine::Bundle::open(fallback))
        bytes = readFromBundle(*opened.value(), location.assetName);
    }
  }
  if (!bytes) {
    // Single texts are keyed by the asset name alone, so "Logic/PGame" and "UI/PGame" both match
    // an entry "PGame.lua.bytes". A bundle's copy comes first.
    auto single = singleTexts_.find(location.assetName);
    if (single != singleTexts_.end()) bytes = single->second;
  }
  return bytes;
}

}  // namespace morvane
