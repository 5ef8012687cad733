/*
 * Opens asset bundles with their dependencies, loads assets from them and closes them by reference
 * count. A load is served at once from an open bundle or joins the request list for its name; the
 * first request on a list starts a task that reads the dependencies, then the file, and serves the
 * list. The open records, the dependency lists and the names being read are shared by these tasks,
 * so that one waits for another instead of reading a file twice. Dependency lists come from a
 * parsed manifest, so Initialize has to finish before bundles that have dependencies are loaded.
 */
#include "src/resources/resource_manager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/bundle/bundle_open_operation.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/template/scene_template.h"
#include "engine/template/ui_element.h"
#include "engine/text_case.h"
#include "engine/ui/sprite.h"
#include "engine/web/url_loader.h"
#include "engine/web/web_service.h"
#include "src/frame/util.h"

namespace morvane {

namespace {

// The size is tested first, since the subtraction would wrap round for a text shorter than the
// tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void logError(const std::string& text) {
  engine::EngineLog::instance().error(text);
}

// Calls a one-shot function object and releases it (and what it holds) right after.
template <class Fn, class... Args>
void callOnce(Fn& fn, Args&&... args) {
  if (!fn) return;
  Fn taken = std::move(fn);
  // Cleared before the call, since a moved-from std::function has no defined content and the
  // callback may reach this same slot again: a nested call finds null and stops. What the function
  // holds is released when the local copy goes out of scope.
  fn = nullptr;
  taken(std::forward<Args>(args)...);
}

// Adapts a one-asset callback to the array form that LoadAsset uses. An empty array and an array
// whose first entry is null both give the callback an empty Ref.
ResourceManager::AssetsCallback single(ResourceManager::AssetCallback func) {
  if (!func) return nullptr;
  return [func = std::move(func)](const ResourceManager::Assets& assets) {
    func(assets.empty() ? engine::Ref<engine::Asset>() : assets.front());
  };
}

}  // namespace

ResourceManager::ResourceManager()
    : Manager(engine::FrameHooks::None), m_PathResolver([](const std::string& contentPath) {
        return Util::GetFinalPath(contentPath, false);
      }) {}

ResourceManager::~ResourceManager() = default;

// Splits a name into its folder, given out through abPath, and the key of the bundle tables.
// "UI/Shop" gives "UI/" and "shop" plus kBundleExtension. The extension is not added twice, so
// passing a key back in gives the same key, which UnloadAssetBundle relies on when it releases
// dependencies.
std::string ResourceManager::GetRealBundleName(const std::string& abName, std::string& abPath,
                                               const std::string& /*manifestName*/,
                                               bool isMain) const {
  const auto slash = abName.rfind('/');
  abPath = slash == std::string::npos ? std::string() : abName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? abName : abName.substr(slash + 1);
  // Manifest bundles keep their case and get no extension. An empty name, as after "UI/", stays
  // empty, and the loading methods take that as nothing to load.
  if (isMain || name.empty()) return name;
  name = engine::toLowerAscii(std::move(name));
  if (!endsWith(name, kBundleExtension)) name += kBundleExtension;
  return name;
}

AssetBundleInfo* ResourceManager::record(const std::string& name) {
  auto it = m_LoadedAssetBundles.find(name);
  return it == m_LoadedAssetBundles.end() ? nullptr : it->second.get();
}

std::optional<std::int32_t> ResourceManager::referenceCount(const std::string& name) const {
  auto it = m_LoadedAssetBundles.find(name);
  if (it == m_LoadedAssetBundles.end()) return std::nullopt;
  return it->second->m_ReferencedCount;
}

// A bundle is usable only while its own record and those of its listed dependencies are present.
// One without an entry in m_Dependencies, such as a manifest bundle, needs its own record alone.
// An open file with a missing dependency therefore counts as not loaded, and the next load tries
// that dependency again.
bool ResourceManager::countsAsLoaded(const std::string& name) const {
  if (!m_LoadedAssetBundles.count(name)) return false;
  auto deps = m_Dependencies.find(name);
  if (deps == m_Dependencies.end()) return true;
  for (const auto& dep : deps->second)
    if (!dep.empty() && !m_LoadedAssetBundles.count(dep)) return false;
  return true;
}

AssetBundleInfo* ResourceManager::GetLoadedAssetBundle(const std::string& abName) {
  return countsAsLoaded(abName) ? record(abName) : nullptr;
}

// The pointer leads into the table, so it is good only until UnloadMainfest drops the entry.
const engine::BundleManifest* ResourceManager::_AssetBundleManifest(
    const std::string& manifestName) const {
  auto it = m_AssetBundleManifests.find(manifestName);
  return it == m_AssetBundleManifests.end() ? nullptr : &it->second;
}

const std::vector<std::string>* ResourceManager::_AllManifests(
    const std::string& manifestName) const {
  auto it = m_AllManifests.find(manifestName);
  return it == m_AllManifests.end() ? nullptr : &it->second;
}

void ResourceManager::postEvent(const std::string& event, const std::string& text) {
  if (m_EventSink) m_EventSink(event, text);
}

// ---- Initialisation ----

void ResourceManager::Initialize(const std::string& manifestName, std::function<void()> initOK,
                                 bool readAtOnce) {
  std::string abPath;
  const std::string name = GetRealBundleName(manifestName, abPath, manifestName, true);
  // Both tables are filled from the same manifest. Once they are, the callback runs inside this
  // call and nothing is read.
  if (m_AssetBundleManifests.count(name) && m_AllManifests.count(name)) {
    if (initOK) initOK();
    return;
  }
  // Runs when the manifest bundle has been opened and its asset looked up. The final callback
  // comes even when the asset is missing or does not parse, so it says that the attempt is over,
  // not that a manifest is stored.
  auto arrived = [this, name, initOK = std::move(initOK)](const Assets& assets) {
    engine::Asset* asset = assets.empty() ? nullptr : assets.front().get();
    if (asset && !m_AssetBundleManifests.count(name)) {
      auto manifest = engine::BundleManifest::parse(
          asset->text(), name + "/" + std::string(engine::kManifestAssetName));
      if (manifest.ok()) {
        // The list is taken before the next line moves the manifest away.
        m_AllManifests[name] = manifest->allBundles();
        m_AssetBundleManifests.emplace(name, std::move(manifest).value());
      } else {
        logError(manifest.error());
      }
      // The manifest is kept as read; its bundle is not needed any more.
      closeRecord(name, false);
      m_LoadRequests.erase(name);
    }
    if (initOK) initOK();
  };
  // The true for isMain keeps the name as written and skips the dependency lookup, which would
  // need the very manifest that is being loaded here.
  LoadAsset(manifestName, {std::string(engine::kManifestAssetName)}, name,
            {.host = std::move(arrived)}, true, engine::AssetKind::Manifest, readAtOnce);
}

// ---- Loading forms ----

void ResourceManager::LoadPrefab(const std::string& abName, const std::string& assetName,
                                 AssetsCallback callback, const std::string& manifestName) {
  LoadAsset(abName, {assetName}, manifestName, {.host = std::move(callback)}, false,
            engine::AssetKind::Template);
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames,
                                 AssetsCallback callback, const std::string& manifestName) {
  LoadAsset(abName, assetNames, manifestName, {.host = std::move(callback)}, false,
            engine::AssetKind::Template);
}

void ResourceManager::LoadMaterial(const std::string& abName, const std::string& assetName,
                                   AssetsCallback callback, const std::string& manifestName) {
  LoadAsset(abName, {assetName}, manifestName, {.host = std::move(callback)}, false,
            engine::AssetKind::Material);
}

void ResourceManager::LoadTextAssets(const std::string& packName,
                                     const std::vector<std::string>& txtNames,
                                     AssetsCallback callback, const std::string& manifestName) {
  LoadAsset(packName, txtNames, manifestName, {.host = std::move(callback)}, false,
            engine::AssetKind::Text);
}

void ResourceManager::LoadSprites(const std::string& packName,
                                  const std::vector<std::string>& spNames, AssetsCallback func,
                                  const std::string& manifestName) {
  // This goes in the script slot, which callOnce empties as it calls, so a captured script
  // function is released straight after its one call.
  LoadAsset(packName, spNames, manifestName, {.script = std::move(func)}, false,
            engine::AssetKind::Sprite);
}

void ResourceManager::LoadSprite(const std::string& packName, const std::string& spName,
                                 AssetCallback func, const std::string& manifestName) {
  LoadAsset(packName, {spName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Sprite);
}

void ResourceManager::LoadAudioClip(const std::string& packName, const std::string& spName,
                                    AssetCallback func, const std::string& manifestName) {
  LoadAsset(packName, {spName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Audio);
}

void ResourceManager::LoadVideoClip(const std::string& packName, const std::string& spName,
                                    AssetCallback func, const std::string& manifestName) {
  LoadAsset(packName, {spName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Video);
}

void ResourceManager::LoadTexture(const std::string& packName, const std::string& spName,
                                  AssetCallback func, const std::string& manifestName) {
  LoadAsset(packName, {spName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Texture);
}

void ResourceManager::LoadFont(const std::string& packName, const std::string& spName,
                               AssetCallback func, const std::string& manifestName) {
  LoadAsset(packName, {spName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Font);
}

void ResourceManager::LoadUIPrefab(const std::string& abName, const std::string& assetName,
                                   AssetCallback func, const std::string& manifestName) {
  LoadAsset(abName, {assetName}, manifestName, {.script = single(std::move(func))}, false,
            engine::AssetKind::Template);
}

void ResourceManager::LoadUIPrefab(const std::string& abName, const std::string& assetName,
                                   engine::SceneObject* parent, InstanceCallback bind,
                                   InstanceResult func, const std::string& manifestName) {
  // Held as a Ref and not as the raw pointer, since the parent may be destroyed while the bundle
  // loads. The flag below is needed because an empty Ref alone cannot tell a destroyed parent from
  // one that was never given.
  engine::Ref<engine::SceneObject> under(parent);
  const bool hasParent = parent != nullptr;
  auto arrived = [this, abName, assetName, under, hasParent, bind = std::move(bind),
                  func = std::move(func)](const Assets& assets) {
    engine::Asset* asset = assets.empty() ? nullptr : assets.front().get();
    std::optional<engine::SceneTemplate> parsed;
    std::string rejected;
    if (asset) {
      // Sprites and skeletons named in the template are searched for in its own bundle and then in
      // its dependencies, so those have to be open at this point.
      auto t = engine::SceneTemplate::parse(asset->text(), abName + "/" + assetName,
                                            spriteLookup(abName), skeletonLookup(abName));
      if (t.ok()) {
        parsed = std::move(t).value();
      } else {
        rejected = t.error();
        logError(rejected);
      }
    }
    if (!parsed) {
      logError("Null prefab " + assetName + " At " + abName);
      reportFailedLoad("template " + assetName + " of bundle " + abName +
                       (asset ? " cannot be read: " + rejected : " is missing"));
      if (func) func(nullptr);
      return;
    }
    if (hasParent && !under) {
      engine::EngineLog::instance().warning("UI template " + assetName + " of " + abName +
                                            " arrived after its parent was destroyed; not made");
      if (func) func(nullptr);
      return;
    }
    engine::SceneObject& instance = parsed->instantiate(sceneObject().scene(), under.get());
    if (auto* element = instance.getComponent<engine::UIElement>())
      element->setAnchoredPosition({0, 0});
    if (bind) bind(instance);
    if (func) func(&instance);
  };
  // With hostHearsFailedBundle set, failWaitingRequests calls the lambda with an empty array, so
  // the caller gets null even when the bundle itself cannot be opened.
  LoadAsset(abName, {assetName}, manifestName,
            {.host = std::move(arrived), .hostHearsFailedBundle = true}, false,
            engine::AssetKind::Template);
}

// Builds a lookup that searches the bundle itself first and then its dependencies in recorded
// order. The bundle names are fixed when it is built, so the dependencies must be recorded by
// then. The records are looked up at each search, so a bundle closed in the meantime is skipped.
engine::SceneTemplate::SpriteLookup ResourceManager::spriteLookup(const std::string& abName) {
  std::string abPath;
  std::vector<std::string> bundles{GetRealBundleName(abName, abPath, kMainManifest, false)};
  if (auto deps = m_Dependencies.find(bundles.front()); deps != m_Dependencies.end())
    bundles.insert(bundles.end(), deps->second.begin(), deps->second.end());
  return [this, bundles, decoded = std::map<std::string, std::shared_ptr<engine::Sprite>>()](
             std::string_view spriteName) mutable -> std::shared_ptr<engine::Sprite> {
    const std::string key = engine::toLowerAscii(spriteName);
    if (auto known = decoded.find(key); known != decoded.end()) return known->second;
    // The entry is made before the search, so a sprite that is not found stays in the map as null
    // and is not searched for or logged again.
    std::shared_ptr<engine::Sprite>& sprite = decoded[key];
    for (const auto& name : bundles) {
      auto open = m_LoadedAssetBundles.find(name);
      if (open == m_LoadedAssetBundles.end() || !open->second->m_AssetBundle) continue;
      auto loaded = open->second->m_AssetBundle->load(spriteName, engine::AssetKind::Sprite);
      if (!loaded.ok()) logError(loaded.error());
      if (!loaded.ok() || !loaded.value()) continue;
      sprite = engine::Sprite::fromImage(loaded.value()->name(), loaded.value()->bytes());
      if (!sprite)
        logError("sprite \"" + loaded.value()->name() + "\" in bundle " + name +
                 " is not an image");
      // The first bundle that has the name decides: data that is not an image ends the search with
      // null, and later bundles are not tried.
      break;
    }
    return sprite;
  };
}

engine::SceneTemplate::SkeletonLookup ResourceManager::skeletonLookup(const std::string& abName) {
  std::string abPath;
  std::vector<std::string> bundles{GetRealBundleName(abName, abPath, kMainManifest, false)};
  if (auto deps = m_Dependencies.find(bundles.front()); deps != m_Dependencies.end())
    bundles.insert(bundles.end(), deps->second.begin(), deps->second.end());
  using Data = std::shared_ptr<engine::skeletal::SkeletonData>;
  // One sprite lookup is built for the life of this lookup, so skeletons read through it share
  // their decoded images.
  return [this, bundles, images = spriteLookup(abName),
          read = std::map<std::string, Data>()](std::string_view name) mutable -> Data {
    const std::string key = engine::toLowerAscii(name);
    if (auto known = read.find(key); known != read.end()) return known->second;
    Data& data = read[key];
    for (const auto& bundle : bundles) {
      auto open = m_LoadedAssetBundles.find(bundle);
      if (open == m_LoadedAssetBundles.end() || !open->second->m_AssetBundle) continue;
      auto loaded = open->second->m_AssetBundle->load(name, engine::AssetKind::Skeleton);
      if (!loaded.ok()) logError(loaded.error());
      if (!loaded.ok() || !loaded.value()) continue;
      auto parsed = engine::skeletal::SkeletonData::parse(
          loaded.value()->text(), bundle + "/" + loaded.value()->name(), images);
      if (parsed.ok())
        data = std::move(parsed).value();
      else
        logError(parsed.error());
      break;
    }
    return data;
  };
}

void ResourceManager::LoadSkeletonData(const std::string& abName, const std::string& assetName,
                                       SkeletonCallback func, const std::string& manifestName) {
  // The loaded asset shows that the skeleton exists and gives its name; skeletonLookup finds it
  // again by that name and parses it with its images. A parse failure is logged there and gives
  // null.
  auto arrived = [this, abName, assetName, func = std::move(func)](const Assets& assets) {
    std::shared_ptr<engine::skeletal::SkeletonData> data;
    if (!assets.empty() && assets.front())
      data = skeletonLookup(abName)(assets.front()->name());
    else
      logError("skeleton " + assetName + " of bundle " + abName + " is missing");
    if (func) func(std::move(data));
  };
  LoadAsset(abName, {assetName}, manifestName,
            {.host = std::move(arrived), .hostHearsFailedBundle = true}, false,
            engine::AssetKind::Skeleton);
}

void ResourceManager::LoadLocalSpriteSync(const std::string& fileName, TextureCallback func) {
  startTask(OnLoadLocalImage(fileName, std::move(func)));
}

// The parameters are taken by value because the task goes on after its caller has returned, when a
// reference to the caller's string could dangle.
engine::Task ResourceManager::OnLoadLocalImage(std::string fileName, TextureCallback func) {
  engine::UrlLoader loader(engine::WebService::instance(),
                           engine::Runtime::current().options().application.folder);
  auto request = loader.load("file:///" + fileName);
  co_await engine::waitFor(*request);
  if (!request->succeeded()) {
    engine::EngineLog::instance().warning(request->errorText() + " loading " + fileName);
    callOnce(func, nullptr);
    co_return;
  }
  if (!func) co_return;
  auto texture = std::make_unique<engine::Texture>(256, 256);
  if (!texture->loadImage(request->body()))
    engine::EngineLog::instance().warning("not an image: " + fileName);
  callOnce(func, std::move(texture));
}

// ---- The generic asset load ----

ResourceManager::Assets ResourceManager::loadAssets(engine::Bundle* bundle,
                                                    const std::vector<std::string>& names,
                                                    engine::AssetKind kind) {
  // The result has one entry for each name, in the same order, with null where the asset is
  // missing or unreadable. Callers can match by index: {"a", "b"} without "b" gives the asset and
  // then null. A null bundle gives nulls throughout.
  Assets assets;
  assets.reserve(names.size());
  for (const auto& assetName : names) {
    engine::Ref<engine::Asset> asset;
    if (bundle) {
      auto loaded = bundle->load(assetName, kind);
      // A sprite's image is a texture too.
      if (loaded.ok() && !loaded.value() && kind == engine::AssetKind::Texture)
        loaded = bundle->load(assetName, engine::AssetKind::Sprite);
      if (!loaded.ok()) {
        logError(loaded.error());
      } else if (!loaded.value()) {
        engine::EngineLog::instance().warning("no " + std::string(engine::assetKindName(kind)) +
                                              " \"" + assetName + "\" in bundle " + bundle->name());
      } else {
        asset = loaded.value();
      }
    }
    assets.push_back(asset);
  }
  return assets;
}

// One call takes one reference on the bundle, however many names it lists, and one
// UnloadAssetBundle with a count of 1 gives it back. The callbacks run inside this call when the
// bundle is already usable, and otherwise once the task has read it, so a caller must be ready for
// both. An empty name is dropped without a callback.
void ResourceManager::LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                                const std::string& manifestName, AssetCallbacks callbacks,
                                bool isMain, engine::AssetKind kind, bool atOnce) {
  std::string abPath;
  const std::string name = GetRealBundleName(abName, abPath, manifestName, isMain);
  if (name.empty()) return;

  if (AssetBundleInfo* info = GetLoadedAssetBundle(name)) {
    // Counted before the callbacks run, so that a callback which unloads the bundle gives back
    // this load's reference and not another holder's.
    ++info->m_ReferencedCount;
    Assets assets = loadAssets(info->m_AssetBundle.get(), assetNames, kind);
    if (callbacks.host) callbacks.host(assets);
    callOnce(callbacks.script, assets);
    return;
  }

  LoadAssetRequest request{kind, std::move(assetNames), std::move(callbacks), nullptr};
  // A list for this name means that a task is already under way, and the request only joins it.
  // The manifest name and the atOnce flag of the first request then decide how the file is read.
  if (auto waiting = m_LoadRequests.find(name); waiting != m_LoadRequests.end()) {
    waiting->second.push_back(std::move(request));
    return;
  }
  m_LoadRequests[name].push_back(std::move(request));
  startTask(OnLoadAsset(abPath, name, manifestName, isMain, kind, atOnce));
}

// A request without an asset type came from startBundleOnly and gets the bundle or an empty array.
// The others take one reference each before their callbacks run, for the same reason as in
// LoadAsset.
void ResourceManager::serveRequest(const std::string& name, LoadAssetRequest request) {
  AssetBundleInfo* info = record(name);
  engine::Bundle* bundle = info ? info->m_AssetBundle.get() : nullptr;
  if (!request.assetType) {
    // Bundle-only: no reference of its own.
    callOnce(request.hostBundle, engine::Ref<engine::Bundle>(bundle));
    callOnce(request.callbacks.script, Assets{});
    return;
  }
  if (info) ++info->m_ReferencedCount;
  Assets assets = loadAssets(bundle, request.assetNames, *request.assetType);
  callOnce(request.callbacks.host, assets);
  callOnce(request.callbacks.script, assets);
}

void ResourceManager::serveRequests(const std::string& name) {
  // Callbacks may add to, serve or drop the list (UnloadAll, Initialize), so it is looked up
  // again for every request and stays in the table until all are served: a bundle with callers
  // waiting is never closed under them.
  for (std::size_t i = 0;; ++i) {
    auto list = m_LoadRequests.find(name);
    if (list == m_LoadRequests.end() || i >= list->second.size()) break;
    // Moved out before it is served: a callback that starts a bundle-only load of the same name
    // appends to this vector, which may move its elements. The new request is then served by this
    // loop too.
    LoadAssetRequest request = std::move(list->second[i]);
    serveRequest(name, std::move(request));
  }
  m_LoadRequests.erase(name);
}

engine::Task ResourceManager::OnLoadAsset(std::string abPath, std::string name,
                                          std::string manifestName, bool isMain,
                                          engine::AssetKind /*kind*/, bool atOnce) {
  int adjustment = 0;
  engine::Task reading;
  if (!countsAsLoaded(name)) {
    // The task that reads the file owns the reference the record starts with; when that is
    // this task, the requests' own references replace it.
    adjustment = m_assetLoadings.count(name) ? 0 : -1;
    reading = OnLoadAssetBundle(abPath, name, manifestName, isMain, atOnce);
    co_await reading;
    if (!countsAsLoaded(name)) {
      failWaitingRequests(abPath, name, manifestName, true, adjustment != 0);
      co_return;
    }
  }
  if (!m_LoadRequests.count(name)) co_return;
  // A fresh read leaves the count at 1; taking that off gives 0, and two waiting asset requests
  // bring it to 2. When another task did the reading, its 1 stays, as that reference is not ours,
  // and the same two requests give 3.
  if (AssetBundleInfo* info = record(name)) info->m_ReferencedCount += adjustment;
  serveRequests(name);
  co_await engine::nextFrame();
}

void ResourceManager::LoadAssetBundle(const std::string& abName, BundleCallback action,
                                      AssetsCallback func, const std::string& manifestName) {
  startBundleOnly(abName, std::move(action), std::move(func), manifestName, false);
}

void ResourceManager::LoadAssetBundleAtOnce(const std::string& abName, BundleCallback action,
                                            const std::string& manifestName) {
  startBundleOnly(abName, std::move(action), nullptr, manifestName, true);
}

void ResourceManager::startBundleOnly(const std::string& abName, BundleCallback action,
                                      AssetsCallback func, const std::string& manifestName,
                                      bool atOnce) {
  std::string abPath;
  const std::string name = GetRealBundleName(abName, abPath, manifestName, false);
  if (name.empty()) return;
  // The empty asset type marks the request as bundle-only. No open bundle is looked for here;
  // OnLoadBundleOnly does that and serves the list without reading.
  LoadAssetRequest request{std::nullopt, {}, {.script = std::move(func)}, std::move(action)};
  if (auto waiting = m_LoadRequests.find(name); waiting != m_LoadRequests.end()) {
    waiting->second.push_back(std::move(request));
    return;
  }
  m_LoadRequests[name].push_back(std::move(request));
  startTask(OnLoadBundleOnly(abPath, name, manifestName, atOnce));
}

engine::Task ResourceManager::OnLoadBundleOnly(std::string abPath, std::string name,
                                               std::string manifestName, bool atOnce) {
  engine::Task reading;
  bool reader = false;
  if (!countsAsLoaded(name)) {
    // Asked before the read starts, because the read itself enters the name in m_assetLoadings.
    // Only the task that does the reading owns the first reference and may release it on failure.
    reader = !m_assetLoadings.count(name);
    reading = OnLoadAssetBundle(abPath, name, manifestName, false, atOnce);
    co_await reading;
    if (!countsAsLoaded(name)) {
      failWaitingRequests(abPath, name, manifestName, false, reader);
      co_return;
    }
  }
  // Unlike OnLoadAsset, this keeps the count of 1 that its read left behind. Further bundle-only
  // loads of the open bundle add nothing, so one release balances them together.
  serveRequests(name);
}

// Locals that live across a suspension are declared at function scope in these tasks: the
// compiler mishandles coroutine locals and temporaries of inner blocks that suspend.
engine::Task ResourceManager::OnLoadAssetBundle(std::string abPath, std::string name,
                                                std::string manifestName, bool isMain,
                                                bool atOnce) {
  std::function<bool()> reading;
  std::vector<std::string> deps;
  engine::Task nested;
  std::unique_ptr<engine::BundleOpenOperation> opening;

  // Another task is reading this bundle. This one waits and returns without taking a reference,
  // and its caller looks at the records to see how the read went.
  if (m_assetLoadings.count(name)) {
    reading = whileReading(name);
    co_await engine::waitWhile(reading);
    co_return;
  }
  // Entered before the first wait, so that a task arriving in the meantime takes the branch above.
  m_assetLoadings.insert(name);
  const std::string file = m_PathResolver(abPath + name);

  if (!isMain) {
    if (const engine::BundleManifest* manifest = _AssetBundleManifest(manifestName))
      deps = manifest->allDependencies(name);
    // Recorded before the dependencies are read, so countsAsLoaded stays false until they are all
    // open.
    if (!deps.empty()) m_Dependencies[name] = deps;
    // Every file this task will read starts reading now; each is taken in turn below.
    if (!deps.empty() && !record(name)) prefetch(name, file);
    for (const auto& dep : deps)
      if (!dep.empty() && !record(dep) && !m_assetLoadings.count(dep))
        prefetch(dep, m_PathResolver(abPath + dep));
    // Suppose A needs C and B, and B needs C. C is read for A with count 1; reading B, which goes
    // through its own list, raises C to 2. Closing A later takes C to 1 and closes B, which takes
    // C to 0.
    for (std::size_t i = 0; i < deps.size(); ++i) {
      if (deps[i].empty()) continue;
      if (m_assetLoadings.count(deps[i])) {
        reading = whileReading(deps[i]);
        // The record is looked up afresh after the wait: if the other task's read failed, this one
        // tries the file itself.
        co_await engine::waitWhile(reading);
      }
      if (AssetBundleInfo* info = record(deps[i])) {
        ++info->m_ReferencedCount;
      } else {
        // A dependency read here starts with count 1: this bundle's reference.
        nested = OnLoadAssetBundle(abPath, deps[i], manifestName, false, atOnce);
        co_await nested;
      }
    }
  }

  if (AssetBundleInfo* existing = record(name)) {
    // Open already but unusable (a dependency was missing); the dependencies were retried
    // above. The file is not read again; this read's reference goes on the existing record.
    ++existing->m_ReferencedCount;
  } else {
    // Takes over the read that prefetch started, if there is one. The entry is erased so that the
    // operation has one owner and a later load, after the bundle was closed, opens the file anew.
    if (auto early = m_Prefetched.find(name); early != m_Prefetched.end()) {
      opening = std::move(early->second);
      m_Prefetched.erase(early);
    } else {
      opening = openFile(name, file);
    }
    // Start-up's reads (the manifest, the Lua bundles) cost no frame: the disk is waited for here.
    if (atOnce) opening->settle();
    co_await engine::waitFor(*opening);
    if (!opening->error().empty()) logError(name + ":error:" + opening->error());
    if (auto bundle = opening->takeBundle()) {
      m_LoadedAssetBundles[name] = std::make_unique<AssetBundleInfo>(std::move(bundle), name, 1);
      m_ReadErrors.erase(name);
    } else {
      // Kept for whyNotLoaded, since the waiting requests are failed only after this task has
      // ended. A later read that succeeds erases it.
      m_ReadErrors[name] =
          opening->error().empty() ? file + " could not be read" : opening->error();
    }
  }
  // This lets the tasks waiting through whileReading go on, so the record or the error must be in
  // place by then.
  m_assetLoadings.erase(name);
}

std::unique_ptr<engine::BundleOpenOperation> ResourceManager::openFile(const std::string& /*name*/,
                                                                       const std::string& file) {
  if (m_Readers.empty())
    for (std::size_t i = 0; i < kReaders; ++i)
      m_Readers.push_back(std::make_unique<engine::BackgroundWorker>());
  ++m_BundleReads;
  // Files are dealt to the workers in turn: with three of them, reads 0 to 3 would go to workers
  // 0, 1, 2 and 0.
  auto& reader = *m_Readers[m_NextReader++ % m_Readers.size()];
  return engine::Bundle::openAsync(file, reader);
}

void ResourceManager::prefetch(const std::string& name, const std::string& file) {
  if (m_Prefetched.count(name)) return;
  m_Prefetched[name] = openFile(name, file);
}

std::function<bool()> ResourceManager::whileReading(const std::string& name) const {
  // Built outside the co_await expression: the compiler mishandles lambda temporaries there.
  return [this, name] { return m_assetLoadings.count(name) != 0; };
}

// Gives back the reference of a read whose bundle is not usable. UnloadAssetBundle cannot do this,
// since it ignores a bundle with a missing dependency.
void ResourceManager::releaseFailedRead(const std::string& name, const std::string& manifestName) {
  AssetBundleInfo* info = record(name);
  if (!info) return;
  if (--info->m_ReferencedCount > 0 || m_LoadRequests.count(name)) return;
  closeRecord(name, false);
  if (auto deps = m_Dependencies.find(name); deps != m_Dependencies.end()) {
    // Copied because the entry is erased before the recursion, so that a nested release cannot
    // work through the same list again.
    const std::vector<std::string> list = deps->second;
    m_Dependencies.erase(name);
    // Released the same way: a dependency may be unusable for the same missing bundle.
    for (const auto& dep : list)
      if (!dep.empty()) releaseFailedRead(dep, manifestName);
  }
}

void ResourceManager::failWaitingRequests(const std::string& abPath, const std::string& name,
                                          const std::string& manifestName, bool assetTask,
                                          bool releaseRead) {
  std::vector<LoadAssetRequest> waiting;
  if (auto list = m_LoadRequests.find(name); list != m_LoadRequests.end()) {
    // The list is taken out first. A callback below that loads the same bundle again then starts a
    // new task, and releaseFailedRead, which keeps a bundle with waiting requests open, is able to
    // close this one.
    waiting = std::move(list->second);
    m_LoadRequests.erase(list);
  }
  // Said before the release forgets the dependency records.
  const std::string why = whyNotLoaded(name);
  if (releaseRead) releaseFailedRead(name, manifestName);
  std::string assetNames;
  bool assetRequests = assetTask;
  for (const auto& request : waiting) {
    if (!request.assetType) continue;
    assetRequests = true;
    for (const auto& asset : request.assetNames)
      assetNames += (assetNames.empty() ? "" : ", ") + asset;
  }
  logError("OnLoadAsset--->>>" + name + (assetTask ? " at " + abPath : std::string()));
  reportFailedLoad("bundle " + abPath + name +
                   (assetNames.empty() ? std::string() : " (for " + assetNames + ")") +
                   " could not be loaded: " + why);
  if (assetRequests) postEvent("OnLoadAssetError", name + " at " + abPath);
  // Bundle-only loads and templates made under a parent hear of it too, so their callers do not
  // wait for ever.
  for (auto& request : waiting) {
    if (!request.assetType)
      callOnce(request.hostBundle, engine::Ref<engine::Bundle>());
    else if (request.callbacks.hostHearsFailedBundle)
      callOnce(request.callbacks.host, Assets{});
  }
}

// The bundle's own read error comes first. Without one, the first dependency that is not open is
// named, with its read error if there is one, so a bundle whose own file opened reports what held
// it back.
std::string ResourceManager::whyNotLoaded(const std::string& name) const {
  if (auto error = m_ReadErrors.find(name); error != m_ReadErrors.end()) return error->second;
  if (auto deps = m_Dependencies.find(name); deps != m_Dependencies.end())
    for (const auto& dep : deps->second) {
      if (dep.empty() || m_LoadedAssetBundles.count(dep)) continue;
      auto error = m_ReadErrors.find(dep);
      return "its dependency " + dep +
             (error == m_ReadErrors.end() ? " is not open" : ": " + error->second);
    }
  return "it is not open";
}

void ResourceManager::reportFailedLoad(const std::string& what) {
  if (auto* runtime = engine::Runtime::currentOrNull()) runtime->noteFailedLoad(what);
}

// ---- Unloading ----

void ResourceManager::closeRecord(const std::string& name, bool destroyAssets) {
  auto it = m_LoadedAssetBundles.find(name);
  if (it == m_LoadedAssetBundles.end()) return;
  std::unique_ptr<AssetBundleInfo> info = std::move(it->second);
  m_LoadedAssetBundles.erase(it);
  if (!info->m_AssetBundle) return;
  auto kept = info->m_AssetBundle->unload(destroyAssets);
  // Assets that unload hands back move to m_DetachedAssets, so those still in use outlive their
  // bundle.
  for (auto& asset : kept) m_DetachedAssets.push_back(std::move(asset));
}

void ResourceManager::UnloadAssetBundle(const std::string& abName, const std::string& manifestName,
                                        bool isThorough, int decCount) {
  std::string abPath;
  // A name equal to its manifest's name stands for a manifest bundle, whose key keeps its case and
  // has no extension.
  const std::string name = GetRealBundleName(abName, abPath, manifestName, abName == manifestName);
  if (name.empty()) return;
  AssetBundleInfo* info = GetLoadedAssetBundle(name);
  if (!info) return;
  info->m_ReferencedCount -= decCount;
  // A count of 3 with decCount 2 leaves 1, and the bundle stays open. With requests waiting it
  // stays open even at 0, since they are still to be served from it.
  if (info->m_ReferencedCount > 0 || m_LoadRequests.count(name)) return;
  closeRecord(name, isThorough);
  if (auto deps = m_Dependencies.find(name); deps != m_Dependencies.end()) {
    // Copied because the nested calls change the same table. Each of them gives back the one
    // reference that OnLoadAssetBundle took on the dependency for this bundle.
    const std::vector<std::string> list = deps->second;
    for (const auto& dep : list) UnloadAssetBundle(dep, manifestName, isThorough, 1);
    m_Dependencies.erase(name);
  }
}

bool ResourceManager::UnloadBundle(const std::string& bundleName, const std::string& manifestName) {
  m_Dependencies.clear();
  AssetBundleInfo* info = record(bundleName);
  if (!info) return false;
  // From 0 the release below gives -1, so the record closes however many holders it had, unless
  // requests are waiting on it.
  info->m_ReferencedCount = 0;
  UnloadAssetBundle(bundleName, manifestName, false, 1);
  return true;
}

void ResourceManager::UnloadLuaBundle() {
  // The names are collected first because unloading erases records, which would break a walk over
  // the map itself. A name that is gone by its turn is ignored by UnloadAssetBundle.
  std::vector<std::string> names;
  for (const auto& [name, info] : m_LoadedAssetBundles) names.push_back(name);
  for (const auto& name : names)
    if (name.rfind("lua", 0) == 0) UnloadAssetBundle(name, kMainManifest, false, 1);
}

// Forgets the stored manifests of all names, not just the main one, so Initialize has to run again
// before dependencies can be looked up.
void ResourceManager::UnloadMainfest() {
  UnloadAssetBundle(kMainManifest, kMainManifest, false, 1);
  m_Dependencies.clear();
  m_AllManifests.clear();
  m_AssetBundleManifests.clear();
}

void ResourceManager::UnloadMainfest(const std::string& manifestName) {
  UnloadAssetBundle(manifestName, manifestName, false, 1);
  m_AllManifests.erase(manifestName);
  m_AssetBundleManifests.erase(manifestName);
}

void ResourceManager::UnloadAll(bool unloadAllLoadedObjects) {
  // Loads in progress are forgotten with their callers; their reads must not bring bundles back.
  stopAllTasks();
  std::vector<std::string> names;
  for (const auto& [name, info] : m_LoadedAssetBundles) names.push_back(name);
  for (const auto& name : names) closeRecord(name, unloadAllLoadedObjects);
  m_Dependencies.clear();
  m_LoadRequests.clear();
  // The stopped tasks can no longer take their names out, and a name left here would make the next
  // load of that bundle wait without end.
  m_assetLoadings.clear();
  m_LoadedAssetBundles.clear();
  // Reads that were begun but not taken up go too, so a later load opens its file again.
  m_Prefetched.clear();
  m_ReadErrors.clear();
}

}  // namespace morvane
