#include "luabind/native_modules.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace morvane::luabind {
namespace {

// Runs an open function and records its module table in package.loaded under name.
void openModule(lua_State* L, lua_CFunction open, const char* name) {
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
  } else {
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
}

}  // namespace

void openNativeModules(lua_State* L) {
  openModule(L, &luaopen_pb, "pb");
  openModule(L, &luaopen_protobuf_c, "protobuf.c");
  openModule(L, &luaopen_lpeg, "lpeg");
  openModule(L, &luaopen_cjson, "cjson");
  openModule(L, &luaopen_cjson_safe, "cjson.safe");
}

}  // namespace morvane::luabind
