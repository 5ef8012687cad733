/*
 * Converts values between the Lua stack and JSON-like loose values. Reading starts at toLooseValue
 * and recurses between convert and convertTable; writing starts at pushLooseValue and recurses in
 * push. Both directions carry a depth that starts at 0 and throw a C++ exception past the limit,
 * so a table that contains itself ends in an error. Each recursive step must leave the Lua stack
 * balanced, because the table walks address their keys and values by position.
 */
#include "src/scripting/loose_value_stack.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "src/scripting/script_numbers.h"

namespace morvane {
namespace {

// Deep enough for any real message; a cycle or a runaway nesting stops here instead of the stack.
constexpr int kMaxDepth = 100;

LooseValue numberValue(double n) {
  // The upper bound is excluded because 2^63 does not fit an int64, while -2^63 does. So 3.0
  // becomes the integer 3 and 2.5 stays a double, as do infinities and NaN, which fail the tests.
  if (std::floor(n) == n && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
    return LooseValue(static_cast<std::int64_t>(n));
  return LooseValue(n);
}

// Checks the type before reading, since lua_tolstring would turn a number key into a string in
// place and break the lua_next walk. Keys that give the same text, such as 3 and "3", share one
// map entry.
std::string keyText(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    LooseValue number = numberValue(lua_tonumber(L, idx));
    return number.is_number_integer() ? std::to_string(number.get<std::int64_t>()) : number.dump();
  }
  if (lua_type(L, idx) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, idx, &size);
    return std::string(text, size);
  }
  if (lua_type(L, idx) == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? "True" : "False";
  return luaL_typename(L, idx);
}

LooseValue convert(lua_State* L, int idx, int depth);

LooseValue convertTable(lua_State* L, int idx, int depth) {
  if (depth > kMaxDepth)
    throw std::invalid_argument("table nested deeper than " + std::to_string(kMaxDepth) +
                                " levels (a cycle?)");
  // Every nesting level keeps its key and value on the stack while the inner table converts, so
  // each level reserves its own room.
  if (!lua_checkstack(L, 4)) throw std::runtime_error("Lua stack exhausted converting a table");
  // A list when every key is a whole number from 1 and the largest is at most twice the count.
  std::size_t count = 0;
  double largest = 0;
  bool listLike = true;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    ++count;
    if (listLike) {
      if (lua_type(L, -2) != LUA_TNUMBER) {
        listLike = false;
      } else {
        double k = lua_tonumber(L, -2);
        if (std::floor(k) != k || k < 1) listLike = false;
        largest = std::max(largest, k);
      }
    }
    // Drops the value but keeps the key, which lua_next needs to find the next pair.
    lua_pop(L, 1);
  }
  // Keys 1, 2 and 4 give count 3 and largest 4, within 6, so a list of four with null third. Keys
  // 1 and 10 exceed the limit of 4 and make a map, which keeps sparse tables from filling up with
  // nulls. An empty table becomes an empty map.
  if (count > 0 && listLike && largest <= 2.0 * static_cast<double>(count)) {
    LooseValue list = LooseValue::array();
    const auto size = static_cast<std::size_t>(largest);
    for (std::size_t i = 1; i <= size; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      list.push_back(convert(L, lua_gettop(L), depth + 1));
      lua_pop(L, 1);
    }
    return list;
  }
  LooseValue map = LooseValue::object();
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    map[keyText(L, -2)] = convert(L, lua_gettop(L), depth + 1);
    lua_pop(L, 1);
  }
  return map;
}

LooseValue convert(lua_State* L, int idx, int depth) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return nullptr;
    case LUA_TBOOLEAN:
      return LooseValue(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
      return numberValue(lua_tonumber(L, idx));
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, idx, &size);
      return LooseValue(std::string(text, size));
    }
    case LUA_TTABLE:
      return convertTable(L, idx, depth);
    default: {
      std::string why;
      // Another Lua type may still be readable as a 64-bit integer; if not, the reason is dropped
      // and the result is null.
      if (auto value = readInt64(L, idx, &why)) return LooseValue(*value);
      return nullptr;  // functions, host objects and the like have no loose form
    }
  }
}

void push(lua_State* L, const LooseValue& value, int depth) {
  if (depth > kMaxDepth)
    throw std::invalid_argument("value nested deeper than " + std::to_string(kMaxDepth) +
                                " levels");
  if (!lua_checkstack(L, 4)) throw std::runtime_error("Lua stack exhausted pushing a value");
  switch (value.type()) {
    case LooseValue::value_t::boolean:
      lua_pushboolean(L, value.get<bool>() ? 1 : 0);
      return;
    case LooseValue::value_t::number_integer:
      pushInt64(L, value.get<std::int64_t>());
      return;
    case LooseValue::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        pushInt64(L, static_cast<std::int64_t>(u));
      } else {
        // Beyond the int64 range the value goes over as a double, which can lose its low digits.
        lua_pushnumber(L, static_cast<double>(u));
      }
      return;
    }
    case LooseValue::value_t::number_float:
      lua_pushnumber(L, value.get<double>());
      return;
    case LooseValue::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case LooseValue::value_t::array: {
      lua_createtable(L, static_cast<int>(value.size()), 0);
      int i = 0;
      for (const auto& item : value) {
        // Counted before the null test so that later items keep their positions: [5, null, 7] sets
        // t[1] and t[3], and reads back as the same list.
        ++i;
        if (item.is_null()) continue;  // a hole: nil in Lua
        push(L, item, depth + 1);
        lua_rawseti(L, -2, i);
      }
      return;
    }
    case LooseValue::value_t::object:
      lua_createtable(L, 0, static_cast<int>(value.size()));
      for (const auto& [key, item] : value.items()) {
        lua_pushlstring(L, key.data(), key.size());
        push(L, item, depth + 1);
        // A null item was pushed as nil, so its key ends up absent from the table.
        lua_rawset(L, -3);
      }
      return;
    default:
      lua_pushnil(L);
      return;
  }
}

}  // namespace

LooseValue toLooseValue(lua_State* L, int idx) {
  // Made absolute because the conversion pushes values, which would shift a relative index: with
  // five values on the stack, -1 becomes 5.
  int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
  return convert(L, abs, 0);
}

void pushLooseValue(lua_State* L, const LooseValue& value) {
  push(L, value, 0);
}

}  // namespace morvane
