/*
 * Converts between Lua stack values and typed values by walking them recursively. Reading enters
 * through readTypedValue, whose Reader switches on the Lua type, offers tables and userdata to the
 * hook first, and sends the remaining tables down an array or object path that calls back into
 * read for the elements. An error gains a path prefix at each level as the recursion unwinds.
 * Pushing follows the same shape in reverse, with integers and objects handed to the caller's
 * pushers.
 */
#include "src/network/typed_value_conversion.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <lua.hpp>

namespace morvane::network {

using sdk::gameserver::Array;
using sdk::gameserver::Bytes;
using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

namespace {

// The outermost table has depth 0, so 33 tables inside one another pass and a 34th is refused. The
// limit also ends the walk of a table that contains itself.
constexpr int kMaxDepth = 32;
constexpr std::string_view kMessageKey = "m";

// Makes a relative index absolute so that it names the same slot after further pushes: with 5
// values on the stack, -1 becomes 5. Pseudo-indices pass unchanged.
int absIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

struct Reader {
  lua_State* L;
  TypedValueHook hook;
  std::string& error;

  bool read(int index, Value& out, int depth, bool asBytes) {
    index = absIndex(L, index);
    switch (lua_type(L, index)) {
      case LUA_TNIL:
      case LUA_TNONE:
        out = Value();
        return true;
      case LUA_TBOOLEAN:
        out = Value(lua_toboolean(L, index) != 0);
        return true;
      case LUA_TNUMBER:
        out = typedNumber(lua_tonumber(L, index));
        return true;
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        out = asBytes ? Value::bytes(std::string_view(text, length))
                      : Value(std::string(text, length));
        return true;
      }
      case LUA_TTABLE:
        if (hook != nullptr && hook(L, index, out)) return true;
        return readTable(index, out, depth);
      case LUA_TUSERDATA:
        if (hook != nullptr && hook(L, index, out)) return true;
        [[fallthrough]];
      default:
        error = fmt::format("a {} has no typed form", luaL_typename(L, index));
        return false;
    }
  }

  bool readTable(int index, Value& out, int depth) {
    if (depth > kMaxDepth) {
      error = fmt::format("tables nested deeper than {} levels", kMaxDepth);
      return false;
    }
    // The length alone cannot prove a sequence, so the keys are counted too. {1, 2, x = 3} has
    // length 2 but 3 keys, goes to readObject and fails there on a number key. An empty table has
    // length 0 and becomes an object.
    const std::size_t length = lua_objlen(L, index);
    std::size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      ++count;
      lua_pop(L, 1);
    }
    if (length > 0 && count == length) return readArray(index, length, out, depth);
    return readObject(index, out, depth);
  }

  bool readArray(int index, std::size_t length, Value& out, int depth) {
    Array array;
    array.reserve(length);
    for (std::size_t i = 1; i <= length; ++i) {
      lua_rawgeti(L, index, static_cast<int>(i));
      Value item;
      // Strings in an array are read as texts, even when the array itself sits under "m": the byte
      // rule covers only a string held directly by that key.
      const bool ok = read(lua_gettop(L), item, depth + 1, false);
      lua_pop(L, 1);
      if (!ok) {
        // Each level puts its own position in front, giving for example: under "a": at [2]: a
        // function has no typed form.
        error = fmt::format("at [{}]: {}", i, error);
        return false;
      }
      array.push_back(std::move(item));
    }
    out = Value(std::move(array));
    return true;
  }

  bool readObject(int index, Value& out, int depth) {
    Object object;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      // The type is checked before lua_tolstring, which would turn a number key into a string in
      // place and confuse the next lua_next call.
      if (lua_type(L, -2) != LUA_TSTRING) {
        error = fmt::format("an object key is a {}, not a string", luaL_typename(L, -2));
        // The traversal is abandoned here, so the key goes along with the value; the normal path
        // pops the value alone because lua_next needs the key.
        lua_pop(L, 2);
        return false;
      }
      std::size_t keyLength = 0;
      const char* keyText = lua_tolstring(L, -2, &keyLength);
      std::string key(keyText, keyLength);
      Value item;
      if (!read(lua_gettop(L), item, depth + 1, key == kMessageKey)) {
        error = fmt::format("under \"{}\": {}", key, error);
        lua_pop(L, 2);
        return false;
      }
      object.set(std::move(key), std::move(item));
      lua_pop(L, 1);
    }
    out = Value(std::move(object));
    return true;
  }
};

}  // namespace

// Leaves exactly one value on the stack for any kind. The pushers must do the same, since the
// array branch stores whatever is on top.
void pushTypedValue(lua_State* L, const Value& value, const TypedValuePushers& pushers) {
  switch (value.kind()) {
    case ValueKind::Null:
      lua_pushnil(L);
      return;
    case ValueKind::Integer:
      pushers.integer(L, *value.asInt());
      return;
    case ValueKind::Float:
      lua_pushnumber(L, *value.asFloat());
      return;
    case ValueKind::Boolean:
      lua_pushboolean(L, *value.asBool() ? 1 : 0);
      return;
    case ValueKind::Text:
      lua_pushlstring(L, value.asText()->data(), value.asText()->size());
      return;
    case ValueKind::Bytes: {
      const Bytes& bytes = *value.asBytes();
      lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return;
    }
    case ValueKind::Object:
      pushers.object(L, *value.asObject());
      return;
    case ValueKind::Array: {
      const Array& array = *value.asArray();
      lua_createtable(L, static_cast<int>(array.size()), 0);
      for (std::size_t i = 0; i < array.size(); ++i) {
        pushTypedValue(L, array[i], pushers);
        // Typed arrays count from 0 and Lua sequences from 1. A null element stores nil, which
        // leaves its position empty.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    }
  }
  lua_pushnil(L);
}

std::optional<std::int64_t> integerOf(double number) {
  // 2^63 is exact as a double; the range is half-open because 2^63 itself does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The tests come before the cast because converting an out-of-range double is undefined. 3.0
  // gives 3 and 3.5 gives nothing, while -2^63 itself is accepted.
  if (!std::isfinite(number) || std::floor(number) != number || number < -kLimit ||
      number >= kLimit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

Value typedNumber(double number) {
  if (auto integer = integerOf(number)) return Value(static_cast<long long>(*integer));
  return Value(number);
}

std::optional<std::int64_t> integerOfText(std::string_view text) {
  std::int64_t result = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, result);
  // Parsing stops at the first character that does not fit, so the end is checked as well: "12a"
  // yields 12 but is refused. Empty text, a leading space or plus sign, and overflow are refused
  // too.
  if (ec != std::errc() || at != end) return std::nullopt;
  return result;
}

bool readTypedValue(lua_State* L, int index, Value& out, std::string& error, TypedValueHook hook) {
  return Reader{L, hook, error}.read(index, out, 0, false);
}

bool readTypedObject(lua_State* L, int index, Object& out, std::string& error,
                     TypedValueHook hook) {
  index = absIndex(L, index);
  if (lua_isnoneornil(L, index)) {
    out = Object{};
    return true;
  }
  if (lua_type(L, index) != LUA_TTABLE && lua_type(L, index) != LUA_TUSERDATA) {
    error = fmt::format("a typed object expected, got a {}", luaL_typename(L, index));
    return false;
  }
  Value value;
  // Userdata gets this far because the hook may turn it into an object. The result goes through a
  // local value, so out is unchanged on failure.
  if (!readTypedValue(L, index, value, error, hook)) return false;
  if (Object* object = value.asObject()) {
    out = std::move(*object);
    return true;
  }
  if (const Array* array = value.asArray()) {
    error = fmt::format("a typed object expected, got a sequence of {}", array->size());
    return false;
  }
  error = fmt::format("a typed object expected, got a {}",
                      sdk::gameserver::valueKindName(value.kind()));
  return false;
}

}  // namespace morvane::network
