#include "src/network/typed_values.h"

#include <fmt/format.h>

#include <cmath>
#include <lua.hpp>

#include "luabind/stack.h"

namespace morvane::network {

using sdk::gameserver::Array;
using sdk::gameserver::Bytes;
using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

namespace {

constexpr int kMaxDepth = 32;
constexpr std::string_view kMessageKey = "m";

int absIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

Value numberValue(lua_Number n) {
  if (std::isfinite(n) && std::floor(n) == n && n >= -9223372036854775808.0 &&
      n < 9223372036854775808.0) {
    return Value(static_cast<long long>(n));
  }
  return Value(static_cast<double>(n));
}

bool readAt(lua_State* L, int index, Value& out, std::string& error, int depth, bool asBytes);

bool readTable(lua_State* L, int index, Value& out, std::string& error, int depth) {
  if (depth > kMaxDepth) {
    error = fmt::format("tables nested deeper than {} levels", kMaxDepth);
    return false;
  }
  const std::size_t length = lua_objlen(L, index);
  std::size_t count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    lua_pop(L, 1);
  }
  if (length > 0 && count == length) {
    Array array;
    array.reserve(length);
    for (std::size_t i = 1; i <= length; ++i) {
      lua_rawgeti(L, index, static_cast<int>(i));
      Value item;
      const bool ok = readAt(L, lua_gettop(L), item, error, depth + 1, false);
      lua_pop(L, 1);
      if (!ok) {
        error = fmt::format("at [{}]: {}", i, error);
        return false;
      }
      array.push_back(std::move(item));
    }
    out = Value(std::move(array));
    return true;
  }
  Object object;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING) {
      error = fmt::format("an object key is a {}, not a string", luaL_typename(L, -2));
      lua_pop(L, 2);
      return false;
    }
    std::size_t keyLength = 0;
    const char* keyText = lua_tolstring(L, -2, &keyLength);
    std::string key(keyText, keyLength);
    Value item;
    if (!readAt(L, lua_gettop(L), item, error, depth + 1, key == kMessageKey)) {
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

bool readAt(lua_State* L, int index, Value& out, std::string& error, int depth, bool asBytes) {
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
      out = numberValue(lua_tonumber(L, index));
      return true;
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out =
          asBytes ? Value::bytes(std::string_view(text, length)) : Value(std::string(text, length));
      return true;
    }
    case LUA_TTABLE:
      return readTable(L, index, out, error, depth);
    case LUA_TUSERDATA:
      if (const Object* object = luabind::detail::objectAt<Object>(L, index)) {
        out = Value(*object);
        return true;
      }
      [[fallthrough]];
    default:
      error = fmt::format("a {} has no typed form", luaL_typename(L, index));
      return false;
  }
}

}  // namespace

bool readTypedValue(lua_State* L, int index, Value& out, std::string& error) {
  return readAt(L, index, out, error, 0, false);
}

bool readTypedObject(lua_State* L, int index, Object& out, std::string& error) {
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
  if (!readAt(L, index, value, error, 0, false)) return false;
  if (Object* object = value.asObject()) {
    out = std::move(*object);
    return true;
  }
  if (const Array* array = value.asArray()) {
    error = fmt::format("a typed object expected, got a sequence of {}", array->size());
    return false;
  }
  error = "a typed object expected";
  return false;
}

bool readTypedObject(const luabind::Value& value, Object& out, std::string& error) {
  if (value.isNil()) {
    out = Object{};
    return true;
  }
  if (value.type() != luabind::Value::Type::Reference) {
    error = "a typed object expected, got a plain value";
    return false;
  }
  lua_State* L = value.asRef().state();
  if (L == nullptr) {
    error = "the typed object's interpreter is closed";
    return false;
  }
  value.push(L);
  const bool ok = readTypedObject(L, -1, out, error);
  lua_pop(L, 1);
  return ok;
}

void pushTypedValue(lua_State* L, const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      lua_pushnil(L);
      return;
    case ValueKind::Integer:
      lua_pushnumber(L, static_cast<lua_Number>(*value.asInt()));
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
    case ValueKind::Object: {
      const Object& object = *value.asObject();
      lua_createtable(L, 0, static_cast<int>(object.size()));
      for (const auto& entry : object.entries()) {
        lua_pushlstring(L, entry.key.data(), entry.key.size());
        pushTypedValue(L, entry.value);
        lua_rawset(L, -3);
      }
      return;
    }
    case ValueKind::Array: {
      const Array& array = *value.asArray();
      lua_createtable(L, static_cast<int>(array.size()), 0);
      for (std::size_t i = 0; i < array.size(); ++i) {
        pushTypedValue(L, array[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    }
  }
  lua_pushnil(L);
}

luabind::Value toLuaValue(lua_State* L, const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return {};
    case ValueKind::Integer:
      return luabind::Value(static_cast<double>(*value.asInt()));
    case ValueKind::Float:
      return luabind::Value(*value.asFloat());
    case ValueKind::Boolean:
      return luabind::Value(*value.asBool());
    case ValueKind::Text:
      return luabind::Value(*value.asText());
    case ValueKind::Bytes:
      return luabind::Value::bytes(*value.asBytes());
    case ValueKind::Object:
    case ValueKind::Array: {
      pushTypedValue(L, value);
      luabind::Value result(luabind::LuaRef::fromStack(L, -1));
      lua_pop(L, 1);
      return result;
    }
  }
  return {};
}

std::string typedValueText(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Integer:
      return std::to_string(*value.asInt());
    case ValueKind::Float:
      return fmt::format("{}", *value.asFloat());
    case ValueKind::Boolean:
      return *value.asBool() ? "true" : "false";
    case ValueKind::Text:
      return *value.asText();
    case ValueKind::Bytes:
      return std::string(value.asBytes()->begin(), value.asBytes()->end());
    default:
      return {};
  }
}

}  // namespace morvane::network
