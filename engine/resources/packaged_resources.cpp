/*
 * Turns a resource name into a file below the resources folder and reads that file whole into an
 * asset. The three load calls go through loadImpl, which asks find for a path, logs a warning when
 * there is none, and otherwise copies the bytes into an asset the caller owns. Each lookup lists
 * the directory afresh; nothing is cached.
 */
#include "engine/resources/packaged_resources.h"

#include <fstream>
#include <sstream>

#include "engine/bundle/entry_name.h"
#include "engine/engine_log.h"
#include "engine/text_case.h"

namespace morvane::engine {

PackagedResources::PackagedResources(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> PackagedResources::find(std::string_view name,
                                                             std::optional<AssetKind> kind) const {
  // Names are relative paths that stay inside the folder.
  if (!isSafeEntryName(name) || name.back() == '/') return std::nullopt;
  std::filesystem::path relative(name);
  std::filesystem::path parent = folder_ / relative.parent_path();
  std::string wanted = relative.filename().string();
  std::string wantedLower = toLowerAscii(wanted);
  std::error_code error;
  // A directory spelled as asked skips the walk, so "UI/Panel" goes straight to UI.
  if (!std::filesystem::is_directory(parent, error)) {
    // The folder part may differ in case too: walk it part by part.
    std::filesystem::path walked = folder_;
    for (const auto& part : relative.parent_path()) {
      std::optional<std::filesystem::path> match;
      for (const auto& entry : std::filesystem::directory_iterator(walked, error)) {
        if (entry.is_directory(error) &&
            toLowerAscii(entry.path().filename().string()) == toLowerAscii(part.string())) {
          match = entry.path();
          break;
        }
      }
      // One unmatched part ends the search; later parts could only be looked up below it.
      if (!match) return std::nullopt;
      walked = *match;
    }
    parent = walked;
  }
  std::optional<std::filesystem::path> exact, folded;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    if (!entry.is_regular_file(error)) continue;
    auto asset = assetFromFileName(entry.path().filename().string());
    // Files that do not parse as assets, or are of another kind than the one asked for, never
    // compete for the name.
    if (!asset || (kind && asset->kind != *kind)) continue;
    if (asset->name == wanted) {
      // Directory order is arbitrary: keep the smallest path, so the choice repeats.
      if (!exact || entry.path() < *exact) exact = entry.path();
    } else if (toLowerAscii(asset->name) == wantedLower) {
      if (!folded || entry.path() < *folded) folded = entry.path();
    }
  }
  // An exact spelling beats a folded one whatever their path order: asked for "Panel", a file
  // named Panel wins over one named PANEL.
  return exact ? exact : folded;
}

std::unique_ptr<Asset> PackagedResources::load(std::string_view name) const {
  return loadImpl(name, std::nullopt);
}

std::unique_ptr<Asset> PackagedResources::load(std::string_view name, AssetKind kind) const {
  return loadImpl(name, kind);
}

std::optional<std::string> PackagedResources::loadText(std::string_view name) const {
  auto asset = loadImpl(name, std::nullopt);
  if (!asset) return std::nullopt;
  return asset->bytes();
}

std::unique_ptr<Asset> PackagedResources::loadImpl(std::string_view name,
                                                   std::optional<AssetKind> kind) const {
  std::string what = "packaged resource \"" + std::string(name) + "\"";
  if (kind) what += " of kind " + std::string(assetKindName(*kind));
  auto path = find(name, kind);
  if (!path) {
    EngineLog::instance().warning(what + " not found in " + folder_.string());
    return nullptr;
  }
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets the fail bit on bytes, not on in, so it still loads, as an asset without
  // bytes.
  if (!in) {
    EngineLog::instance().warning(what + ": cannot read " + path->string());
    return nullptr;
  }
  // This holds a value because find returns only paths whose file name parsed.
  auto asset = assetFromFileName(path->filename().string());
  // The name as the files spell it, which may differ in case from the one asked for.
  std::filesystem::path relative = path->lexically_relative(folder_).parent_path() / asset->name;
  // generic_string joins the parts with forward slashes on every platform, as in "UI/Panel".
  return std::make_unique<Asset>(relative.generic_string(), asset->kind, bytes.str());
}

}  // namespace morvane::engine
