#pragma once

// Loosely typed values (JSON-like) across the binding: Lua tables whose keys are 1..n (holes
// allowed, read as null) become lists, other tables maps; nil is null. Back in Lua, lists and
// maps are plain tables and null is nil. Only for the binding files that need it: it brings in
// the JSON library.

#include <lua.hpp>

#include <nlohmann/json.hpp>

#include <string>

#include "luabind/stack.h"
#include "src/util/string_parser.h"

namespace morvane {

LooseValue toLooseValue(lua_State* L, int idx);
void pushLooseValue(lua_State* L, const LooseValue& value);

}  // namespace morvane

namespace morvane::luabind {

template <>
struct Stack<LooseValue> {
  static void push(lua_State* L, const LooseValue& value) { pushLooseValue(L, value); }
  static LooseValue get(lua_State* L, int idx) { return toLooseValue(L, idx); }
  static int match(lua_State*, int) { return kLooseMatch; }
  static std::string expected(lua_State*) { return "any value"; }
};

}  // namespace morvane::luabind
