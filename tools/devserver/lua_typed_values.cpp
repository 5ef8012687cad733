/*
 * Lets Lua handler scripts build, inspect and change typed values without losing their kind.
 * Scripts hold an Object inside userdata whose methods edit it in place, while small marker boxes
 * say "64-bit integer", "bytes" or "float" where a plain Lua value could not. Values going to Lua
 * pass through pushValue and pushObject; values coming back pass through readValue and readObject,
 * which lend readOwnValue to the shared network conversion so that it recognises the userdata and
 * boxes. openTypedValues must run on a lua_State before anything is pushed there, because it
 * registers the metatables that give these values their identity.
 */
#include "tools/devserver/lua_typed_values.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <memory>

#include "src/network/typed_value_conversion.h"

namespace morvane::tools::devserver::lua {

using sdk::gameserver::Bytes;
using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

namespace {

// Registry names of the metatables. A value's type is decided by which metatable it carries, so
// creation and checking must use the same name.
constexpr const char* kObjectMeta = "morvane.object";
constexpr const char* kIntMeta = "morvane.int64";
constexpr const char* kBytesMeta = "morvane.bytes";
constexpr const char* kFloatMeta = "morvane.float";
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// Does not return, since lua_error jumps out; the int result just lets a Lua function write
// "return raise(...)". Lua takes its own copy of the message before the jump.
int raise(lua_State* L, const std::string& message) {
  lua_pushlstring(L, message.data(), message.size());
  return lua_error(L);
}

// Gives null for any other value, where checkObject raises a Lua argument error instead.
Object* toObject(lua_State* L, int index) {
  return static_cast<Object*>(luaL_testudata(L, index, kObjectMeta));
}

Object& checkObject(lua_State* L, int index) {
  return *static_cast<Object*>(luaL_checkudata(L, index, kObjectMeta));
}

// Plain numbers are preferred because scripts can calculate with them; the box supports just
// tostring and equality. 42 arrives as a number, 9007199254740994 as a box.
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

// Fixes a relative index before further pushes shift it: with three values on the stack, -1
// becomes 3. Registry and upvalue pseudo-indices pass unchanged.
int absIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// A table with the given metatable and one field, the boxed value.
void pushBox(lua_State* L, const char* meta, int valueIndex) {
  // Must come before the new table is pushed, or an index of -1 would then name that table instead
  // of the value.
  valueIndex = absIndex(L, valueIndex);
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, valueIndex);
  lua_rawseti(L, -2, 1);
  luaL_getmetatable(L, meta);
  lua_setmetatable(L, -2);
}

// Leaves the stack as it found it on both paths, so callers may go on using a relative index.
// Tables need this check because luaL_testudata recognises userdata alone.
bool hasMeta(lua_State* L, int index, const char* meta) {
  if (!lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, meta);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

// The values of this file's own: typed objects, 64-bit integer boxes and the bytes and float
// boxes; everything else is read by shape.
bool readOwnValue(lua_State* L, int index, Value& out) {
  if (lua_type(L, index) == LUA_TUSERDATA) {
    if (Object* object = toObject(L, index)) {
      out = Value(*object);
      return true;
    }
    if (auto* box = static_cast<std::int64_t*>(luaL_testudata(L, index, kIntMeta))) {
      out = Value(static_cast<long long>(*box));
      return true;
    }
    return false;
  }
  const bool bytes = hasMeta(L, index, kBytesMeta);
  if (!bytes && !hasMeta(L, index, kFloatMeta)) return false;
  // The raw read takes slot 1 as it stands. Scripts can overwrite that slot: a table there reads
  // as empty bytes, or as 0 for a float box.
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

// A 64-bit integer from a box, a whole number or a decimal text; raises naming what otherwise.
std::int64_t integerArg(lua_State* L, int index, const std::string& what) {
  if (auto* box = static_cast<std::int64_t*>(luaL_testudata(L, index, kIntMeta))) return *box;
  // Text is parsed before luaL_checknumber gets a chance to turn it into a double, which would
  // round "9007199254740993" to 9007199254740992.
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* text = lua_tostring(L, index);
    if (auto integer = network::integerOfText(text)) return *integer;
    raise(L, fmt::format("{}: \"{}\" is not a 64-bit integer", what, text));
  }
  const lua_Number n = luaL_checknumber(L, index);
  if (auto integer = network::integerOf(n)) return *integer;
  raise(L, fmt::format("{}: {} is not a 64-bit integer", what, n));
  return 0;
}

// --- typed object methods ---------------------------------------------------------------------

std::string keyArg(lua_State* L, int index) {
  // Numbers are accepted and become their text, so key 5 and key "5" are the same entry. The
  // explicit length keeps embedded zero bytes.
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
    // An Integer also satisfies getFloat: after putInt("x", 3), getFloat("x") gives 3. The reverse
    // does not hold, so getInt on a Float gives nil.
    if (K == ValueKind::Float && value != nullptr && value->kind() == ValueKind::Integer) {
      lua_pushnumber(L, static_cast<lua_Number>(*value->asInt()));
      return 1;
    }
    lua_pushnil(L);
    return 1;
  }
  // Hands out the raw bytes as an ordinary Lua string, which carries no kind marker; putBytes or a
  // server.bytes box stores it as Bytes again.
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

// Builds a separate array from index 1 in entry order, so a script may remove keys from the object
// while looping over the result.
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
  // Drops all but the object itself, which becomes the result, so calls can be chained:
  // obj:remove("a"):putInt("b", 1). The setters end the same way.
  lua_settop(L, 1);
  return 1;
}

// The by-value parameter of pushObject makes the copy; the new userdata owns its own Object.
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
  // The value is fully converted before set is called, so a failed conversion leaves the object
  // unchanged, and putting an object into itself stores a copy of its earlier state.
  if (!readValue(L, 3, value, error)) return raise(L, "put(\"" + key + "\"): " + error);
  self.set(std::move(key), std::move(value));
  lua_settop(L, 1);
  return 1;
}

// Takes what server.int takes, so a decimal text can carry digits a Lua number would round. The
// key is part of the error text, as in putInt("hp").
int objectPutInt(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  const std::int64_t v = integerArg(L, 3, fmt::format("putInt(\"{}\")", key));
  self.set(std::move(key), Value(static_cast<long long>(v)));
  lua_settop(L, 1);
  return 1;
}

// Keeps the Float kind even for whole numbers: putFloat("x", 3) stores a Float. A numeric string
// is accepted too, but an integer box raises an error.
int objectPutFloat(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  self.set(std::move(key), Value(static_cast<double>(luaL_checknumber(L, 3))));
  lua_settop(L, 1);
  return 1;
}

// Follows Lua truth: nil, false or a missing argument stores false, while 0 and "" store true.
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

// Expects a plain string; a server.bytes box is a table and raises an error here, so pass it to
// put instead.
int objectPutBytes(lua_State* L) {
  Object& self = checkObject(L, 1);
  std::string key = keyArg(L, 2);
  std::size_t length = 0;
  const char* raw = luaL_checklstring(L, 3, &length);
  self.set(std::move(key), Value::bytes(std::string_view(raw, length)));
  lua_settop(L, 1);
  return 1;
}

// Runs the destructor in place, since Lua frees the userdata block but knows nothing of what the
// Object owns.
int objectGc(lua_State* L) {
  std::destroy_at(static_cast<Object*>(luaL_checkudata(L, 1, kObjectMeta)));
  return 0;
}

int objectToString(lua_State* L) {
  const std::string text = Value(checkObject(L, 1)).describe();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Prints every digit. Concatenation with ".." does not use __tostring, so scripts must call
// tostring on the box first.
int intToString(lua_State* L) {
  const auto* box = static_cast<std::int64_t*>(luaL_checkudata(L, 1, kIntMeta));
  const std::string text = std::to_string(*box);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Lua calls this for two userdata, so comparing a box with a plain number is false without getting
// here.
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
  // A missing or nil argument gives an empty object.
  if (!lua_isnoneornil(L, 1) && !readObject(L, 1, object, error)) {
    return raise(L, "object(): " + error);
  }
  pushObject(L, std::move(object));
  return 1;
}

// server.int(number | decimal text) -> an integer that keeps all 64 bits
int newInt(lua_State* L) {
  // Boxes small values too, unlike pushInt, so server.int(5) == 5 is false; once stored and
  // fetched with get, it comes back as the plain number 5.
  const std::int64_t value = integerArg(L, 1, "int()");
  auto* box = static_cast<std::int64_t*>(lua_newuserdata(L, sizeof(std::int64_t)));
  *box = value;
  luaL_getmetatable(L, kIntMeta);
  lua_setmetatable(L, -2);
  return 1;
}

int newBytes(lua_State* L) {
  // Stricter than luaL_checklstring: a number is refused rather than turned into text.
  luaL_checktype(L, 1, LUA_TSTRING);
  pushBox(L, kBytesMeta, 1);
  return 1;
}

int newFloat(lua_State* L) {
  // Checks without converting. A numeric string such as "1.5" is boxed as a string and becomes a
  // number when readOwnValue reads it.
  luaL_checknumber(L, 1);
  pushBox(L, kFloatMeta, 1);
  return 1;
}

}  // namespace

void pushObject(lua_State* L, Object object) {
  void* memory = lua_newuserdata(L, sizeof(Object));
  // The Object must exist before the metatable is attached, or __gc could run the destructor on
  // raw memory.
  std::construct_at(static_cast<Object*>(memory), std::move(object));
  luaL_getmetatable(L, kObjectMeta);
  lua_setmetatable(L, -2);
}

// Nested objects become new userdata with their own Object, so a script's changes to one reach the
// parent only after it is put back.
void pushValue(lua_State* L, const Value& value) {
  static constexpr network::TypedValuePushers kPushers{
      pushInt, [](lua_State* L, const Object& object) { pushObject(L, object); }};
  network::pushTypedValue(L, value, kPushers);
}

bool readValue(lua_State* L, int index, Value& out, std::string& error) {
  return network::readTypedValue(L, index, out, error, readOwnValue);
}

bool readObject(lua_State* L, int index, Object& out, std::string& error) {
  return network::readTypedObject(L, index, out, error, readOwnValue);
}

// Expects the table that receives the constructors on top of the stack and leaves it there. Its
// absolute index is taken first because later pushes move the top.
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
  // Methods live in their own table, apart from the metatable. Entries are not fields: obj.hp
  // looks for a method and gives nil, and obj.hp = 1 raises an error.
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
  // The bytes and float metatables stay empty, as hasMeta needs nothing but their identity. The
  // registry keeps them alive after the pop.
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
