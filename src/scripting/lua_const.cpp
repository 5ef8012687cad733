/*
 * Builds the Lua folder paths from the engine's options; zbsDir extends luaResDir, so it must be
 * set after it.
 */
#include "src/scripting/lua_const.h"

#include "engine/runtime.h"

namespace morvane {

void LuaConst::Init() {
  auto& options = engine::Runtime::current().options();
  const std::string assets = options.application.assetsFolder().string();
  luaDir = assets + "/Morvane/Lua";
  toluaDir = assets + "/Morvane/LuaRuntime";
  luaResDir = options.dataFolder.string() + "/" + osDir + "/Lua";
  zbsDir = luaResDir + "/mobdebug/";
}

}  // namespace morvane
