/*
 * Exposes a std::vector<E> to Lua by registering one class per element type and interpreter, on
 * demand, through ensureListClass. The handlers get the live vector from listSelf, then check
 * positions with listPosition and values with listValue before they change anything. A failed
 * check throws through raise or argError, and the guarded wrapper around each registered function
 * turns that into a Lua error.
 */
#pragma once

// The bound class behind host lists (std::vector<E>): Count and Length, 0-based list[i] reads and
// writes, Add, Insert, RemoveAt, Clear and ToTable (a 1-based Lua table).

#include <string>
#include <vector>

#include "luabind/stack.h"

namespace morvane::luabind::detail {

// The class must match exactly, with no walk up the bases, because the pointer is cast straight to
// std::vector<E>. The result refers to the host's own vector, so changes made through it are seen
// by the host.
template <class E>
std::vector<E>& listSelf(lua_State* L, const char* member) {
  ObjectBox* box = toBox(L, 1);
  ClassInfo* cls = Registry::of(L).findClass(typeid(std::vector<E>));
  if (box == nullptr || box->cls != cls) {
    raise(L, std::string("bad self for 'List:") + member + "' (list expected, got " +
                 typeName(L, 1) + "; use ':' to call instance members)");
  }
  if (!box->alive()) raise(L, std::string("object destroyed: List.") + member);
  return *static_cast<std::vector<E>*>(box->ptr);
}

// With size 3, Insert (allowEnd true) takes 0 to 3, where 3 appends, while reads, writes and
// RemoveAt take 0 to 2. An empty list refuses every index except an insert at 0. The argument
// number shown is idx - 1 because slot 1 holds the list itself.
template <class E>
std::size_t listPosition(lua_State* L, int idx, std::size_t size, bool allowEnd,
                         const char* member) {
  if (Stack<int>::match(L, idx) != kExactMatch) argError(L, idx, idx - 1, member, "integer");
  lua_Number n = lua_tonumber(L, idx);
  std::size_t count = size + (allowEnd ? 1 : 0);
  if (n < 0 || n >= static_cast<lua_Number>(count)) {
    raise(L, std::string(member) + ": index " + std::to_string(static_cast<long long>(n)) +
                 " out of range (Count " + std::to_string(size) + ")");
  }
  return static_cast<std::size_t>(n);
}

// Only kNoMatch is refused, so weaker matches that Stack<E> can convert are accepted, unlike the
// exact match asked of an index.
template <class E>
E listValue(lua_State* L, int idx, const char* member) {
  if (Stack<E>::match(L, idx) == kNoMatch) argError(L, idx, idx - 1, member, Stack<E>::expected(L));
  return Stack<E>::get(L, idx);
}

template <class E>
int listCount(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(listSelf<E>(L, "Count").size()));
  return 1;
}

template <class E>
int listAdd(lua_State* L) {
  auto& list = listSelf<E>(L, "Add");
  list.push_back(listValue<E>(L, 2, "List:Add"));
  return 0;
}

template <class E>
int listInsert(lua_State* L) {
  auto& list = listSelf<E>(L, "Insert");
  std::size_t at = listPosition<E>(L, 2, list.size(), true, "List:Insert");
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), listValue<E>(L, 3, "List:Insert"));
  return 0;
}

template <class E>
int listRemoveAt(lua_State* L) {
  auto& list = listSelf<E>(L, "RemoveAt");
  std::size_t at = listPosition<E>(L, 2, list.size(), false, "List:RemoveAt");
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  return 0;
}

template <class E>
int listClear(lua_State* L) {
  listSelf<E>(L, "Clear").clear();
  return 0;
}

template <class E>
int listToTable(lua_State* L) {
  auto& list = listSelf<E>(L, "ToTable");
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    Stack<E>::push(L, list[i]);
    // Pops the pushed element, which leaves the table on top for the next round; list[0] lands at
    // key 1.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

template <class E>
int listIndex(lua_State* L) {
  // Tests the actual type, not convertibility, so the string key "1" is treated as a member name
  // and not as a position.
  if (lua_type(L, 2) != LUA_TNUMBER) return defaultIndexFallback(L);  // guarded by the caller
  auto& list = listSelf<E>(L, "[]");
  std::size_t at = listPosition<E>(L, 2, list.size(), false, "List[]");
  Stack<E>::push(L, list[at]);
  return 1;
}

// Assignment never grows the list: with three elements, list[3] = v is out of range, and Add or
// Insert must be used instead.
template <class E>
int listNewindex(lua_State* L) {
  if (lua_type(L, 2) != LUA_TNUMBER) return defaultNewindexFallback(L);
  auto& list = listSelf<E>(L, "[]");
  std::size_t at = listPosition<E>(L, 2, list.size(), false, "List[]");
  list[at] = listValue<E>(L, 3, "List[]");
  return 0;
}

// Safe to call repeatedly, since a class already registered is returned as it is. All element
// types share the script name "List"; what tells them apart is the vector's type.
template <class E>
ClassInfo& ensureListClass(lua_State* L) {
  Registry& registry = Registry::of(L);
  if (ClassInfo* cls = registry.findClass(typeid(std::vector<E>))) return *cls;
  ClassInfo& cls = registry.addClass(typeid(std::vector<E>), "List");
  // Replaces the default fallbacks that addClass installed. Members may still be added afterwards,
  // because the lookup functions hold the member tables themselves and not copies.
  registry.setFallbacks(cls, &guarded<&listIndex<E>>, &guarded<&listNewindex<E>>);
  auto set = [L](int table, const char* name, lua_CFunction fn) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushcfunction(L, fn);  // every list function is a guarded entry
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
  };
  set(cls.getters, "Count", &guarded<&listCount<E>>);
  set(cls.getters, "Length", &guarded<&listCount<E>>);
  set(cls.metatable, "__len", &guarded<&listCount<E>>);
  set(cls.methods, "Add", &guarded<&listAdd<E>>);
  set(cls.methods, "Insert", &guarded<&listInsert<E>>);
  set(cls.methods, "RemoveAt", &guarded<&listRemoveAt<E>>);
  set(cls.methods, "Clear", &guarded<&listClear<E>>);
  set(cls.methods, "ToTable", &guarded<&listToTable<E>>);
  return cls;
}

}  // namespace morvane::luabind::detail
