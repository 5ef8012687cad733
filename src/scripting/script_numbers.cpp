/*
 * Carries integers between C++ and Lua without losing digits. Values a double holds exactly travel
 * as plain numbers; larger ones are boxed as FFI int64_t, passed as two 32-bit halves through
 * small Lua helpers kept in the registry. readInt64 accepts numbers, decimal strings and boxed
 * values, and the 64-bit Stack specialisation builds its argument reading on it.
 */
#include "src/scripting/script_numbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace morvane {
namespace {

// Lua's type code of FFI data (not in the 5.1 headers).
constexpr int kCdataType = 10;
// Up to 2^53 a double holds every whole number; 2^53 + 1 would already round to 2^53.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
constexpr const char* kHelpersKey = "morvane.int64";

// split(v) -> high, low 32-bit halves of a boxed 64-bit integer (nil for anything else);
// join(high, low) -> the boxed int64_t.
constexpr const char* kHelpers = R"(
local ffi, bit = require("ffi"), require("bit")
local i64, u64 = ffi.typeof("int64_t"), ffi.typeof("uint64_t")
local function split(v)
  if ffi.istype(i64, v) or ffi.istype(u64, v) then
    local s = ffi.cast(i64, v)
    return tonumber(bit.arshift(s, 32)), tonumber(bit.band(s, 0xffffffffLL))
  end
  return nil
end
local function join(high, low) return ffi.cast(i64, high) * 4294967296LL + low end
return {split = split, join = join}
)";

// Pushes the helper named `name`, compiling the helpers once per interpreter.
void pushHelper(lua_State* L, const char* name) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHelpersKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    if (luaL_loadstring(L, kHelpers) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string why = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
      lua_pop(L, 1);
      throw std::runtime_error("64-bit integer helpers: " + why);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kHelpersKey);
  }
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
}

std::optional<std::int64_t> unbox(lua_State* L, int idx) {
  // Made absolute because the helper pushed next shifts relative positions: with three values on
  // the stack, -1 becomes 3. A pseudo-index must not be passed.
  int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
  pushHelper(L, "split");
  lua_pushvalue(L, abs);
  if (lua_pcall(L, 1, 2, 0) != 0) {
    lua_pop(L, 1);
    return std::nullopt;
  }
  std::optional<std::int64_t> result;
  // For other values split gives nil, and the call pads it to two results, so both tests fail.
  if (lua_isnumber(L, -2) && lua_isnumber(L, -1)) {
    // The high half goes through a signed type because converting a negative double to unsigned is
    // undefined. For -1 the halves are -1 and 4294967295, which combine into all bits set.
    auto high = static_cast<std::uint64_t>(static_cast<std::int64_t>(lua_tonumber(L, -2)));
    auto low = static_cast<std::uint64_t>(lua_tonumber(L, -1));
    result = static_cast<std::int64_t>((high << 32) | low);
  }
  lua_pop(L, 2);
  return result;
}

}  // namespace

void pushInt64(lua_State* L, std::int64_t value) {
  if (value >= -kExactLimit && value <= kExactLimit) {
    lua_pushnumber(L, static_cast<double>(value));
    return;
  }
  pushHelper(L, "join");
  // The shift keeps the sign and the low half is unsigned: 2^53 + 1 splits into 2097152 and 1, and
  // join computes 2097152 * 4294967296 + 1.
  lua_pushnumber(L, static_cast<double>(value >> 32));
  lua_pushnumber(L, static_cast<double>(static_cast<std::uint32_t>(value & 0xffffffff)));
  if (lua_pcall(L, 2, 1, 0) != 0) {
    std::string why = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    lua_pop(L, 1);
    throw std::runtime_error("cannot box a 64-bit integer: " + why);
  }
}

bool isBoxedInt64(lua_State* L, int idx) {
  return lua_type(L, idx) == kCdataType && unbox(L, idx).has_value();
}

std::optional<std::int64_t> readInt64(lua_State* L, int idx, std::string* why) {
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
      const double n = lua_tonumber(L, idx);
      // NaN differs from itself and is turned away here; an infinity passes and fails the range
      // test below.
      if (std::floor(n) != n) {
        *why = std::to_string(n) + " is not a whole number";
        return std::nullopt;
      }
      // 2^63 itself is out of range; -2^63 is the smallest value.
      if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) {
        *why = std::to_string(n) + " is outside the 64-bit range";
        return std::nullopt;
      }
      return static_cast<std::int64_t>(n);
    }
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, idx, &size);
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(text, text + size, value);
      // Requiring the parse to reach the end rejects "12abc"; from_chars also takes no leading
      // space or plus sign.
      if (ec == std::errc() && end == text + size && size > 0) return value;
      *why = "\"" + std::string(text, size) + "\" is not a 64-bit integer";
      return std::nullopt;
    }
    case kCdataType:
      if (auto value = unbox(L, idx)) return value;
      *why = "an FFI value that is not a 64-bit integer";
      return std::nullopt;
    default:
      *why = std::string("a ") + lua_typename(L, lua_type(L, idx));
      return std::nullopt;
  }
}

double floatAsDecimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  // Going through the shortest decimal text yields 0.1 for 0.1f, where a plain widening would give
  // 0.10000000149011612.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return value;
  double result = value;
  std::from_chars(text, end, result);
  return result;
}

}  // namespace morvane

namespace morvane::luabind {

ScriptInt64 Stack<ScriptInt64>::get(lua_State* L, int idx) {
  std::string why;
  if (auto value = readInt64(L, idx, &why)) return {*value};
  throw std::invalid_argument("64-bit integer expected: " + why);
}

int Stack<ScriptInt64>::match(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER:
      return detail::matchNumber(L, idx, true);
    case LUA_TSTRING:
      // Rated without parsing, so get may still throw on text such as "abc".
      return kLooseMatch;
    case kCdataType:
      return isBoxedInt64(L, idx) ? kExactMatch : kNoMatch;
    default:
      return kNoMatch;
  }
}

ScriptInt32 Stack<ScriptInt32>::get(lua_State* L, int idx) {
  const double n = lua_tonumber(L, idx);
  // Both limits are exact doubles, so 2147483647 passes and 2147483648 throws; NaN fails the
  // whole-number test.
  if (std::floor(n) != n || n < -2147483648.0 || n > 2147483647.0)
    throw std::invalid_argument("32-bit integer expected, got " +
                                std::string(lua_tostring(L, idx) ? lua_tostring(L, idx) : "?"));
  return {static_cast<std::int32_t>(n)};
}

}  // namespace morvane::luabind
