#include "luabind/native_modules.h"
extern "C" int luaopen_pb(lua_State* L) {
  lua_newtable(L);
  return 1;
}
extern "C" int luaopen_protobuf_c(lua_State* L) {
  lua_newtable(L);
  return 1;
}
