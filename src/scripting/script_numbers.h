#pragma once

// Numbers whose Lua form needs more care than a plain double: 64-bit integers (exact beyond 2^53
// only as the interpreter's boxed 64-bit integers), 32-bit integers checked on the way in, and
// single-precision results shown as the decimal they stand for.

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "luabind/stack.h"

namespace morvane {

// A 64-bit integer from or to the scripts. In: a whole number, a boxed int64_t/uint64_t (the
// full range, bits kept) or decimal text. Out: a number when it is exact (|v| <= 2^53), else a
// boxed int64_t.
struct ScriptInt64 {
  std::int64_t value = 0;
  operator std::int64_t() const { return value; }  // NOLINT
};

// A 32-bit signed integer: a whole number within range, else a script error (no silent clamp).
struct ScriptInt32 {
  std::int32_t value = 0;
  operator std::int32_t() const { return value; }  // NOLINT
};

// A float result pushed as the shortest decimal that reads back as that float, so 0.1f reaches
// the scripts as 0.1 rather than 0.10000000149011612.
struct ScriptFloat {
  float value = 0;
};

void pushInt64(lua_State* L, std::int64_t value);
// True when the value at idx is a boxed int64_t or uint64_t.
bool isBoxedInt64(lua_State* L, int idx);
// The value at idx as a 64-bit integer; nullopt with the reason in `why` when it is none.
std::optional<std::int64_t> readInt64(lua_State* L, int idx, std::string* why);
// The double nearest to the shortest decimal form of the float.
double floatAsDecimal(float value);

}  // namespace morvane

namespace morvane::luabind {

template <>
struct Stack<ScriptInt64> {
  static void push(lua_State* L, ScriptInt64 v) { pushInt64(L, v.value); }
  static ScriptInt64 get(lua_State* L, int idx);
  static int match(lua_State* L, int idx);
  static std::string expected(lua_State*) { return "integer (number, int64 or text)"; }
};

template <>
struct Stack<ScriptInt32> {
  static void push(lua_State* L, ScriptInt32 v) { lua_pushnumber(L, v.value); }
  static ScriptInt32 get(lua_State* L, int idx);
  static int match(lua_State* L, int idx) { return detail::matchNumber(L, idx, true); }
  static std::string expected(lua_State*) { return "integer"; }
};

template <>
struct Stack<ScriptFloat> {
  static void push(lua_State* L, ScriptFloat v) { lua_pushnumber(L, floatAsDecimal(v.value)); }
};

}  // namespace morvane::luabind
