#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/result.h"

namespace morvane::tools {

// One asset file of a bundle, read and checked.
struct PackAsset {
  std::string name;
  engine::AssetKind kind;
  std::string sourceFile;  // relative to the source folder, for messages
  std::string bytes;
};

// One bundle to build: an asset bundle from bundles/NAME/, or a Lua bundle from a folder of lua/.
struct PackBundle {
  std::string name;         // as written in the source ("ui", or the Lua bundle key "lua_logic")
  std::string sourcePath;   // its folder in the source, for messages ("bundles/ui", "lua/Logic")
  std::string fileName;     // bundle file name: lower case + ".brik"
  std::string contentPath;  // path under its content folder ("ui.brik", "lua/lua_logic.brik",
                            // "scene_12/scene12.brik")
  std::vector<std::string> deps;  // bundle names, as in bundles.json
  bool force = false;
  bool inPackage = true;
  std::string bundleClass;  // empty: main content; "Config", "Scene" or another class
  int scene = 0;            // Scene class: the scene number
  int subversion = 1;       // Scene class: the scene's sub-version
  bool lua = false;
  std::vector<PackAsset> assets;
};

struct PackSource {
  std::vector<PackBundle> bundles;  // asset bundles sorted by file name, then Lua bundles
};

// Reads and checks a source folder: lua/ (scripts by folder, each compiled), bundles/NAME/ (the
// assets of bundle NAME; kind from the extension) and the optional bundles.json. Every failure
// names the file at fault: an unknown or unreadable asset, an image that does not decode, a
// script that does not compile, a bundle named twice, a dependency that does not exist or a
// dependency cycle, a name the manifests or the bundles cannot hold. Templates are checked whole
// by checkTemplates.
engine::Result<PackSource> readPackSource(const std::filesystem::path& source);

}  // namespace morvane::tools
