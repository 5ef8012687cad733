#pragma once

#include <string>

namespace morvane {

// Fixed folders of the Lua tooling, set once at start-up.
struct LuaConst {
  static inline std::string luaDir;    // asset folder + "/Morvane/Lua"
  static inline std::string toluaDir;  // the binding runtime's own scripts
  static inline std::string osDir = "Android";
  static inline std::string luaResDir;  // persistent data folder + "/" + osDir + "/Lua"
  static inline std::string zbsDir;     // luaResDir + "/mobdebug/"
  static inline bool openLuaSocket = true;
  static inline bool openLuaDebugger = false;

  // Fills the folders from the running engine's application and data folders.
  static void Init();
};

}  // namespace morvane
