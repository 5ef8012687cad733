/*
 * Builds and wires the Lua tables behind a bound class. attachClassTable() finds or makes the
 * table at the class's path, then rebuildClassTable() fills its metatable from the registry slots
 * held in ClassInfo, and does so again when a base is set. The functions shared through class.h
 * leave the Lua stack level, except setTableField(), which pops the value it stores.
 */
#include "luabind/class.h"

namespace morvane::luabind::detail {
namespace {

// Lua passes the called table as argument 1 of __call. With it removed the constructor arguments
// start at 1, and trampoline() reads the overload set from this closure's own upvalue 1.
int constructCall(lua_State* L) {
  lua_remove(L, 1);  // the class table itself
  return trampoline(L);
}

// An existing metatable is reused, so rebuilding a class table keeps the __call that
// enableConstruction() put there.
void pushMetatable(lua_State* L, int idx) {
  if (!lua_getmetatable(L, idx)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    // The two pushes moved a relative index: -1 is now -3.
    lua_setmetatable(L, idx < 0 ? idx - 2 : idx);
  }
}

}  // namespace

void setMetaIndex(lua_State* L, int tableRef, int baseTableRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  pushMetatable(L, -1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, baseTableRef);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 2);
}

void rebuildClassTable(lua_State* L, ClassInfo& cls) {
  Registry& registry = Registry::of(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
  pushMetatable(L, -1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, registry.staticIndexFactory());
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticGetters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticSetters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.methods);
  if (cls.base != nullptr) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.base->classTable);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.base->staticLookup);
  } else {
    lua_pushnil(L);
    lua_pushnil(L);
  }
  lua_pushlstring(L, cls.name.data(), cls.name.size());
  lua_call(L, 6, 3);
  if (cls.staticLookup != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, cls.staticLookup);
  // The call's three results are the __index value, the __newindex value and the lookup. The
  // lookup is on top, so it is popped first, then the other two in reverse.
  cls.staticLookup = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_setfield(L, -3, "__newindex");
  lua_setfield(L, -2, "__index");
  lua_pop(L, 2);
}

void attachClassTable(lua_State* L, ClassInfo& cls, std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (dot == std::string_view::npos) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  } else {
    pushTablePath(L, path.substr(0, dot));
  }
  if (cls.classTable != LUA_NOREF) {  // one class under a second name
    lua_pushlstring(L, last.data(), last.size());
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return;
  }
  lua_pushlstring(L, last.data(), last.size());
  lua_rawget(L, -2);
  // A table already at this name is adopted with its fields; any other value there is replaced.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlstring(L, last.data(), last.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  cls.classTable = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  rebuildClassTable(L, cls);
}

void setTableField(lua_State* L, int tableRef, std::string_view name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

// Keeps one set per name, with class-level and instance names in separate maps. Nothing is written
// to the Lua table here; that is left to OverloadSet::add().
OverloadSet* overloadSlot(lua_State* L, ClassInfo& cls, bool statics, std::string_view name) {
  auto& sets = statics ? cls.staticSets : cls.methodSets;
  std::string key(name);
  if (auto it = sets.find(key); it != sets.end()) return it->second;
  OverloadSet* set = Registry::of(L).newOverloadSet(cls.name + (statics ? "." : ":") + key,
                                                    statics ? cls.classTable : cls.methods, key);
  sets.emplace(key, set);
  return set;
}

void enableConstruction(lua_State* L, ClassInfo& cls, OverloadSet* constructors) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
  pushMetatable(L, -1);
  // The closure holds the set, not one overload, so constructors added later are reached through
  // Class(...) too.
  lua_pushlightuserdata(L, constructors);
  lua_pushcclosure(L, &constructCall, 1);
  lua_setfield(L, -2, "__call");
  lua_pop(L, 2);
}

}  // namespace morvane::luabind::detail
