#pragma once

#include <optional>
#include <string>
#include <vector>

#include "luabind/value.h"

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

  // Calls module.func(args) through the Lua manager; nothing when there is no Lua manager.
  static std::optional<std::vector<luabind::Value>> CallMethod(
      const std::string& module, const std::string& func, const std::vector<luabind::Value>& args);
  // Frees what the host and the scripts no longer use.
  static void ClearMemory();

  // "1.2.3" -> "1_2_3".
  static std::string VersionFolder(const std::string& version);
};

}  // namespace morvane
