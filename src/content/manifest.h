#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"
#include "src/content/uab.h"

namespace morvane {

// One file line of a manifest: fileName|md5|size|force.
struct ManifestEntry {
  std::string fileName;
  std::string md5;
  std::int32_t size = 0;
  bool force = false;
  std::size_t line = 0;  // 1-based line in the manifest text, 0 when made in code

  friend bool operator==(const ManifestEntry& a, const ManifestEntry& b) {
    return a.fileName == b.fileName && a.md5 == b.md5 && a.size == b.size && a.force == b.force;
  }
};

// Package manifests ("files1.txt", "files2.txt" in the package) break lines at "\n" and "\r" and
// need all four fields; server manifests ("files1.txt", "config_md5", "scene_md5") break at "\n"
// only and may leave the force mark out.
enum class ManifestSource { Package, Server };

// The usable file lines of a manifest, in order. A malformed line (too few fields, a size that is
// not a byte count, a file name that is absolute or climbs out of its folder) is skipped with a
// warning naming the manifest and the line; the other lines still count. Scene sub-version lines
// are not file lines and are passed over silently.
std::vector<ManifestEntry> readManifestEntries(std::string_view text, ManifestSource source,
                                               std::string_view manifestName);

// Adds one package record per usable line of a package manifest to the package map; returns how
// many were added. A name listed again replaces the earlier record, with a warning.
std::size_t readPackageManifest(std::string_view text, std::string_view manifestName,
                                PackageMap& packageMap);

// Scene key ("scene_12") to sub-version.
using SceneSubversions = std::map<std::string, int, std::less<>>;

// Reads the scene sub-version lines ("scene_N:M") at the end of a scene manifest into `into`,
// overwriting the keys it finds.
void readSceneSubversions(std::string_view text, SceneSubversions& into);
SceneSubversions readSceneSubversions(std::string_view text);
// The stored sub-version of a scene key, 1 when none is stored.
int sceneSubversionOf(const SceneSubversions& subversions, std::string_view sceneKey);

// The installed sub-version a scene folder's "files_res" text records: its last line
// "subver:M" gives M (a non-number gives 0); any other last line gives 1.
int readInstalledSubversion(std::string_view filesResText);
// The same for a scene folder on disk; 1 when the folder has no readable "files_res".
int readFolderSubversion(const std::filesystem::path& sceneFolder);
inline constexpr std::string_view kSceneMarkFile = "files_res";

// The bundle file names of "lua/lua_bundles.txt": every line after the first, blank lines and
// unsafe names skipped.
std::vector<std::string> readLuaBundleList(std::string_view text, std::string_view listName);
inline constexpr std::string_view kLuaBundleList = "lua/lua_bundles.txt";

// Whether a manifest file name stays inside the folder it is relative to: not empty, not
// absolute, no "." or ".." or empty segment, no NUL.
bool isSafeContentPath(std::string_view fileName);

// Whether a file name can be written into a manifest line and into the Lua bundle list: "|"
// would split the line's fields and a line break the line; other control characters are refused
// with them. The failure says why.
engine::Status checkManifestName(std::string_view fileName);

// Writing, for the content build and for manifests the host stores.
std::string formatManifestLine(const ManifestEntry& entry);
// File lines, then one "scene_N:M" line per trailer entry.
std::string formatManifest(const std::vector<ManifestEntry>& entries,
                           const std::vector<std::pair<int, int>>& sceneTrailer = {});
std::string formatLuaBundleList(const std::vector<std::string>& bundleNames,
                                std::string_view firstLine);
// Whole or not at all.
engine::Status writeManifest(const std::filesystem::path& file,
                             const std::vector<ManifestEntry>& entries,
                             const std::vector<std::pair<int, int>>& sceneTrailer = {});

}  // namespace morvane
