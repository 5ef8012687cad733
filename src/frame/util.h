#pragma once

#include <string>

namespace morvane {

// The scripts' utility class: data paths and content-path resolution. (Value helpers live in
// UtilToolbox; the scripts see both under Morvane.Util.)
class Util {
 public:
  // Empty until InitDataPath runs (once, at start-up).
  static inline std::string DataPath;
  static inline std::string HotDataPath;
  static std::string StreamDataPath();  // DataPath + "streaming/"
  static std::string AppContentPath();  // the package content folder + "/"

  // Computes DataPath and HotDataPath from the running engine's platform, persistent data
  // folder and application version.
  static void InitDataPath();
  // The copy of a content file to use: hot-update folder, then (for names with a folder part
  // outside "lua/") the data folder, then the package.
  static std::string GetFinalPath(const std::string& pathname, bool relative);
  static std::string GetRelativePath();
  static bool CheckEnvironment() { return true; }
  static int CheckRuntimeFile() { return 0; }

  // "1.2.3" -> "1_2_3".
  static std::string VersionFolder(const std::string& version);
};

}  // namespace morvane
