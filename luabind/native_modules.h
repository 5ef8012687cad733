#pragma once

#include <lua.hpp>

// The two protobuf modules, written on libprotobuf: "pb" (descriptor sets, table <-> bytes,
// reflection) and "protobuf.c" (the register/encode/decode surface for a Lua-side wrapper).
extern "C" int luaopen_pb(lua_State* L);
extern "C" int luaopen_protobuf_c(lua_State* L);

namespace morvane::luabind {

// Opens, in this order, pb, protobuf.c, lpeg and cjson (as "cjson" and "cjson.safe"), each
// stored in package.loaded so `require` finds it.
void openNativeModules(lua_State* L);

}  // namespace morvane::luabind
