#include "tools/devserver/lua_typed_values.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <memory>

namespace morvane::tools::devserver::lua {

using sdk::gameserver::Array;
using sdk::gameserver::Bytes;
using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

namespace {

constexpr const char* kObjectMeta = "morvane.object";
constexpr const char* kIntMeta = "morvane.int64";
constexpr const char* kBytesMeta = "morvane.bytes";
constexpr const char* kFloatMeta = "morvane.float";
constexpr double kExactLimit = 9007199254740992.0;  // 2^53
constexpr int kMaxDepth = 32;

int raise(lua_State* L, const std::string& message) {
  lua_pushlstring(L, message.data(), message.size());
  return lua_error(L);
}

Object* toObject(lua_State* L, int index) {
  return static_cast<Object*>(luaL_testudata(L, index, kObjectMeta));
}

Object& checkObject(lua_State* L, int index) {
  return *static_cast<Object*>(luaL_checkudata(L, index, kObjectMeta));
}

void pushInt(lua_State* L, std::int64_t v) {
  if (std::abs(static_cast<double>(v)) <= kExactLimit) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return;
  }
  auto* box = static_cast<std::int64_t*>(lua_newuserdata(L, sizeof(std::int64_t)));
  *box = v;
  luaL_getmetatable(L, kIntMeta);
  lua_setmetatable(L, -2);
}

int absIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// A table with the given metatable and one field, the boxed value.
void pushBox(lua_State* L, const char* meta, int valueIndex) {
  valueIndex = absIndex(L, valueIndex);
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, valueIndex);
  lua_rawseti(L, -2, 1);
  luaL_getmetatable(L, meta);
  lua_setmetatable(L, -2);
}

bool hasMeta(lua_State* L, int index, const char* meta) {
  if (!lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, meta);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

bool readNumber(lua_Number n, Value& out) {
  if (std::isfinite(n) && std::floor(n) == n && n >= -9223372036854775808.0 &&
      n < 9223372036854775808.0) {
    out = Value(static_cast<long long>(n));
  } else {
    out = Value(static_cast<double>(n));
  }
  return true;
}

bool readAt(lua_State* L, int index, Value& out, std::string& error, int depth);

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
      const bool ok = readAt(L, lua_gettop(L), item, error, depth + 1);
      lua_pop(L, 1);
      if (!ok) return false;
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
    const char* key = lua_tolstring(L, -2, &keyLength);
    Value item;
    if (!readAt(L, lua_gettop(L), item, error, depth + 1)) {
      error = fmt::format("under \"{}\": {}", std::string(key, keyLength), error);
      lua_pop(L, 2);
      return false;
    }
    object.set(std::string(key, keyLength), std::move(item));
    lua_pop(L, 1);
  }
  out = Value(std::move(object));
  return true;
}

bool readAt(lua_State* L, int index, Value& out, std::string& error, int depth) {
  index = absIndex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      out = Value();
      return true;
    case LUA_TBOOLEAN:
      out = Value(lua_toboolean(L, index) != 0);
      return true;
    case LUA_TNUMBER:
      return readNumber(lua_tonumber(L, index), out);
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out = Value(std::string(text, length));
      return true;
    }
    case LUA_TUSERDATA:
      if (Object* object = toObject(L, index)) {
        out = Value(*object);
        return true;
      }
      if (auto* box = static_cast<std::int64_t*>(luaL_testudata(L, index, kIntMeta))) {
        out = Value(static_cast<long long>(*box));
        return true;
      }
      error = "a userdata has no typed form";
      return false;
    case LUA_TTABLE:
      if (hasMeta(L, index, kBytesMeta) || hasMeta(L, index, kFloatMeta)) {
        const bool bytes = hasMeta(L, index, kBytesMeta);
        lua_rawgeti(L, index, 1);
        if (bytes) {
          std::size_t length = 0;
          const char* raw = lua_tolstring(L, -1, &length);
          out = Value::bytes(std::string_view(raw != nullptr ? raw : "", length));
        } else {
          out = Value(static_cast<double>(lua_tonumber(L, -1)));
        }
        lua_pop(L, 1);
        return true;
      }
      return readTable(L, index, out, error, depth);
    default:
      error = fmt::format("a {} has no typed form", luaL_typename(L, index));
      return false;
  }
}

// --- typed object methods ---------------------------------------------------------------------

std::string keyArg(lua_State* L, int index) {
  std::size_t length = 0;
  const char* key = luaL_checklstring(L, index, &length);
  return std::string(key, length);
}

int objectGet(lua_State* L) {
  Object& self = checkObject(L, 1);
  const Value* value = self.find(keyArg(L, 2));
  if (value == nullptr) {
    lua_pushnil(L);
  } else {
    pushValue(L, *value);
  }
  return 1;
}

// Typed getters give nil when the key is absent or holds another kind.
template <ValueKind K>
int objectGetKind(lua_State* L) {
  Object& self = checkObject(L, 1);
  const Value* value = self.find(keyArg(L, 2));
  if (value == nullptr || value->kind() != K) {
    if (K == ValueKind::Float && value != nullptr && value->kind() == ValueKind::Integer) {
      lua_pushnumber(L, static_cast<lua_Number>(*value->asInt()));
      return 1;
    }
    lua_pushnil(L);
    return 1;
  }
  if constexpr (K == ValueKind::Bytes) {
    const Bytes& bytes = *value->asBytes();
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    pushValue(L, *value);
  }
  return 1;
}

int objectKind(lua_State* L) {
  Object& self = checkObject(L, 1);
  const Value* value = self.find(keyArg(L, 2));
  if (value == nullptr) {
    lua_pushnil(L);
  } else {
    const auto name = sdk::gameserver::valueKindName(value->kind());
    lua_pushlstring(L, name.data(), name.size());
  }
  return 1;
}

int objectKeys(lua_State* L) {
  Object& self = checkObject(L, 1);
  lua_createtable(L, static_cast<int>(self.size()), 0);
  int i = 1;
  for (const auto& entry : self.entries()) {
    lua_pushlstring(L, entry.key.data(), entry.key.size());
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int objectHas(lua_State* L) {
  Object& self = checkObject(L, 1);
  lua_pushboolean(L, self.contains(keyArg(L, 2)));
  return 1;
}

int objectSize(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(checkObject(L, 1).size()));
  return 1;
}

int objectRemove(lua_State* L) {
  Object& self = checkObject(L, 1);
  self.remove(keyArg(L, 2));
  lua_settop(L, 1);
  return 1;
}

int objectCopy(lua_State* L) {
  pushObject(L, checkObject(L, 1));
  return 1;
}

// obj:put(key, v) converts by shape; the typed setters force the kind.
int objectPut(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  Value value;
  std::string error;
  if (!readAt(L, 3, value, error, 0)) return raise(L, "put(\"" + key + "\"): " + error);
  self.set(std::move(key), std::move(value));
  lua_settop(L, 1);
  return 1;
}

int objectPutInt(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  std::int64_t v = 0;
  if (auto* box = static_cast<std::int64_t*>(luaL_testudata(L, 3, kIntMeta))) {
    v = *box;
  } else if (lua_type(L, 3) == LUA_TSTRING) {
    const char* text = lua_tostring(L, 3);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
      return raise(L, fmt::format("putInt(\"{}\"): \"{}\" is not a 64-bit integer", key, text));
    }
    v = parsed;
  } else {
    const lua_Number n = luaL_checknumber(L, 3);
    if (std::floor(n) != n) {
      return raise(L, fmt::format("putInt(\"{}\"): {} is not integral", key, n));
    }
    v = static_cast<std::int64_t>(n);
  }
  self.set(std::move(key), Value(static_cast<long long>(v)));
  lua_settop(L, 1);
  return 1;
}

int objectPutFloat(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  self.set(std::move(key), Value(static_cast<double>(luaL_checknumber(L, 3))));
  lua_settop(L, 1);
  return 1;
}

int objectPutBool(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  self.set(std::move(key), Value(lua_toboolean(L, 3) != 0));
  lua_settop(L, 1);
  return 1;
}

int objectPutText(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 3, &length);
  self.set(std::move(key), Value(std::string(text, length)));
  lua_settop(L, 1);
  return 1;
}

int objectPutBytes(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  std::size_t length = 0;
  const char* raw = luaL_checklstring(L, 3, &length);
  self.set(std::move(key), Value::bytes(std::string_view(raw, length)));
  lua_settop(L, 1);
  return 1;
}

int objectGc(lua_State* L) {
  std::destroy_at(static_cast<Object*>(luaL_checkudata(L, 1, kObjectMeta)));
  return 0;
}

int objectToString(lua_State* L) {
  const std::string text = Value(checkObject(L, 1)).describe();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int intToString(lua_State* L) {
  const auto* box = static_cast<std::int64_t*>(luaL_checkudata(L, 1, kIntMeta));
  const std::string text = std::to_string(*box);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int intEq(lua_State* L) {
  const auto* a = static_cast<std::int64_t*>(luaL_testudata(L, 1, kIntMeta));
  const auto* b = static_cast<std::int64_t*>(luaL_testudata(L, 2, kIntMeta));
  lua_pushboolean(L, a != nullptr && b != nullptr && *a == *b);
  return 1;
}

// server.object([table]) -> typed object
int newObject(lua_State* L) {
  Object object;
  std::string error;
  if (!lua_isnoneornil(L, 1) && !readObject(L, 1, object, error)) {
    return raise(L, "object(): " + error);
  }
  pushObject(L, std::move(object));
  return 1;
}

// server.int(number | decimal text) -> an integer that keeps all 64 bits
int newInt(lua_State* L) {
  Value value;
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char* text = lua_tostring(L, 1);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
      return raise(L, fmt::format("int(): \"{}\" is not a 64-bit integer", text));
    }
    value = Value(parsed);
  } else {
    const lua_Number n = luaL_checknumber(L, 1);
    if (std::floor(n) != n) return raise(L, fmt::format("int(): {} is not integral", n));
    value = Value(static_cast<long long>(n));
  }
  auto* box = static_cast<std::int64_t*>(lua_newuserdata(L, sizeof(std::int64_t)));
  *box = *value.asInt();
  luaL_getmetatable(L, kIntMeta);
  lua_setmetatable(L, -2);
  return 1;
}

int newBytes(lua_State* L) {
  luaL_checktype(L, 1, LUA_TSTRING);
  pushBox(L, kBytesMeta, 1);
  return 1;
}

int newFloat(lua_State* L) {
  luaL_checknumber(L, 1);
  pushBox(L, kFloatMeta, 1);
  return 1;
}

}  // namespace

void pushObject(lua_State* L, Object object) {
  void* memory = lua_newuserdata(L, sizeof(Object));
  std::construct_at(static_cast<Object*>(memory), std::move(object));
  luaL_getmetatable(L, kObjectMeta);
  lua_setmetatable(L, -2);
}

void pushValue(lua_State* L, const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      lua_pushnil(L);
      return;
    case ValueKind::Integer:
      pushInt(L, *value.asInt());
      return;
    case ValueKind::Float:
      lua_pushnumber(L, *value.asFloat());
      return;
    case ValueKind::Boolean:
      lua_pushboolean(L, *value.asBool());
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
      pushObject(L, *value.asObject());
      return;
    case ValueKind::Array: {
      const Array& array = *value.asArray();
      lua_createtable(L, static_cast<int>(array.size()), 0);
      for (std::size_t i = 0; i < array.size(); ++i) {
        pushValue(L, array[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    }
  }
}

bool readValue(lua_State* L, int index, Value& out, std::string& error) {
  return readAt(L, index, out, error, 0);
}

bool readObject(lua_State* L, int index, Object& out, std::string& error) {
  index = absIndex(L, index);
  if (lua_isnoneornil(L, index)) {
    out = Object{};
    return true;
  }
  if (Object* object = toObject(L, index)) {
    out = *object;
    return true;
  }
  if (lua_type(L, index) != LUA_TTABLE) {
    error = fmt::format("expected a typed object or a table, got a {}", luaL_typename(L, index));
    return false;
  }
  // An empty table is an empty object, not an empty array.
  lua_pushnil(L);
  const bool empty = lua_next(L, index) == 0;
  if (!empty) lua_pop(L, 2);
  if (empty) {
    out = Object{};
    return true;
  }
  Value value;
  if (!readAt(L, index, value, error, 0)) return false;
  if (Object* object = value.asObject()) {
    out = std::move(*object);
    return true;
  }
  error = "expected an object, got a sequence";
  return false;
}

void openTypedValues(lua_State* L) {
  const int target = lua_gettop(L);
  static const luaL_Reg objectMethods[] = {{"get", objectGet},
                                           {"getInt", objectGetKind<ValueKind::Integer>},
                                           {"getFloat", objectGetKind<ValueKind::Float>},
                                           {"getBool", objectGetKind<ValueKind::Boolean>},
                                           {"getText", objectGetKind<ValueKind::Text>},
                                           {"getBytes", objectGetKind<ValueKind::Bytes>},
                                           {"getObject", objectGetKind<ValueKind::Object>},
                                           {"getArray", objectGetKind<ValueKind::Array>},
                                           {"kind", objectKind},
                                           {"keys", objectKeys},
                                           {"has", objectHas},
                                           {"size", objectSize},
                                           {"remove", objectRemove},
                                           {"copy", objectCopy},
                                           {"put", objectPut},
                                           {"putInt", objectPutInt},
                                           {"putFloat", objectPutFloat},
                                           {"putBool", objectPutBool},
                                           {"putText", objectPutText},
                                           {"putBytes", objectPutBytes},
                                           {nullptr, nullptr}};
  luaL_newmetatable(L, kObjectMeta);
  lua_newtable(L);
  luaL_register(L, nullptr, objectMethods);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, objectGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, objectToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);

  luaL_newmetatable(L, kIntMeta);
  lua_pushcfunction(L, intToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, intEq);
  lua_setfield(L, -2, "__eq");
  lua_pop(L, 1);
  luaL_newmetatable(L, kBytesMeta);
  lua_pop(L, 1);
  luaL_newmetatable(L, kFloatMeta);
  lua_pop(L, 1);

  static const luaL_Reg constructors[] = {{"object", newObject},
                                          {"int", newInt},
                                          {"bytes", newBytes},
                                          {"float", newFloat},
                                          {nullptr, nullptr}};
  for (const luaL_Reg* reg = constructors; reg->name != nullptr; ++reg) {
    lua_pushcfunction(L, reg->func);
    lua_setfield(L, target, reg->name);
  }
}

}  // namespace morvane::tools::devserver::lua
