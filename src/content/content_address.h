#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "src/content/uab.h"

namespace morvane {

// Addresses on the content server, all built from the content-server base (`WebUrl`).
struct ContentAddress {
  // WebUrl + "/Android/".
  static std::string platformBase(std::string_view webUrl);
  // The application version's folder: platform base + version + "/".
  static std::string versionFolder(std::string_view webUrl, std::string_view appVersion);
  // platform base + "Config_" + ConfigVersion + "/".
  static std::string configFolder(std::string_view webUrl, std::string_view configVersion);
  // platform base + "Scene_" + the "Scene" class version + "/".
  static std::string sceneFolder(std::string_view webUrl, std::string_view sceneVersion);

  // A name with its cache-busting stamp: name + "?v=" + stamp.
  static std::string stamped(std::string_view name, std::string_view stamp);
  // Where a record's file is fetched: resPath + fileName + "?v=" + stamp.
  static std::string fileAddress(const Uab& record, std::string_view stamp);

  // The stamp of a check or download batch: the local time as year, minute, day, hour (12-hour
  // clock), minute, second (14 digits). It only has to change between runs.
  static std::string stamp(std::chrono::system_clock::time_point when);
  static std::string stampNow() { return stamp(std::chrono::system_clock::now()); }
};

// The manifest names on the content server.
inline constexpr std::string_view kMainManifest = "files1.txt";
inline constexpr std::string_view kConfigManifest = "config_md5";
inline constexpr std::string_view kSceneManifest = "scene_md5";
// The package manifests.
inline constexpr std::string_view kPackageManifest1 = "files1.txt";
inline constexpr std::string_view kPackageManifest2 = "files2.txt";

}  // namespace morvane
