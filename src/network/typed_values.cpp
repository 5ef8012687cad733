/*
 * Connects the shared conversion to the scripts' binding by supplying a hook that recognises bound
 * objects and pushers that make Lua numbers and tables. Dynamic values split two ways: plain ones
 * convert directly, while references are pushed onto their own interpreter, read through the stack
 * overloads and popped again. In the other direction, toLuaValue pushes onto the stack just for
 * objects and arrays and builds the remaining kinds without it.
 */
#include "src/network/typed_values.h"

#include <fmt/format.h>

#include <lua.hpp>

#include "luabind/stack.h"

namespace morvane::network {

using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

namespace {

// A bound GameServer.Object inside a table or on its own.
bool boundObject(lua_State* L, int index, Value& out) {
  // The hook is offered tables as well; declining them here leaves them to the shape rules.
  if (lua_type(L, index) != LUA_TUSERDATA) return false;
  const Object* object = luabind::detail::objectAt<Object>(L, index);
  if (object == nullptr) return false;
  out = Value(*object);
  return true;
}

// Runs read on a referenced value pushed onto its interpreter.
template <class Read>
bool readReferenced(const luabind::Value& value, std::string& error, Read read) {
  lua_State* L = value.asRef().state();
  if (L == nullptr) {
    error = "the typed value's interpreter is closed";
    return false;
  }
  // The callback finds the value at index -1 and must leave the stack level, because the single
  // pop below removes whatever is on top, after a failed read too.
  value.push(L);
  const bool ok = read(L);
  lua_pop(L, 1);
  return ok;
}

}  // namespace

bool readTypedValue(lua_State* L, int index, Value& out, std::string& error) {
  return readTypedValue(L, index, out, error, boundObject);
}

bool readTypedObject(lua_State* L, int index, Object& out, std::string& error) {
  return readTypedObject(L, index, out, error, boundObject);
}

bool readTypedObject(const luabind::Value& value, Object& out, std::string& error) {
  if (value.isNil()) {
    out = Object{};
    return true;
  }
  // A boolean, number or string cannot hold an object, so only a reference is worth pushing and
  // reading.
  if (value.type() != luabind::Value::Type::Reference) {
    error = "a typed object expected, got a plain value";
    return false;
  }
  return readReferenced(value, error,
                        [&](lua_State* L) { return readTypedObject(L, -1, out, error); });
}

bool readTypedValue(const luabind::Value& value, Value& out, std::string& error) {
  switch (value.type()) {
    case luabind::Value::Type::Boolean:
      out = Value(value.asBoolean());
      return true;
    case luabind::Value::Type::String:
      out = Value(value.asString());
      return true;
    case luabind::Value::Type::Number:
      out = typedNumber(value.asNumber());
      return true;
    case luabind::Value::Type::Reference:
      return readReferenced(value, error,
                            [&](lua_State* L) { return readTypedValue(L, -1, out, error); });
    // A value of none of the types above becomes null and counts as a success, not an error.
    default:
      out = Value();
      return true;
  }
}

void pushTypedValue(lua_State* L, const Value& value) {
  static constexpr TypedValuePushers kPushers{
      [](lua_State* L, std::int64_t integer) {
        // Beyond 2^53 the conversion rounds: 9007199254740993 reaches the script as
        // 9007199254740992.
        lua_pushnumber(L, static_cast<lua_Number>(integer));
      },
      [](lua_State* L, const Object& object) {
        lua_createtable(L, 0, static_cast<int>(object.size()));
        for (const auto& entry : object.entries()) {
          lua_pushlstring(L, entry.key.data(), entry.key.size());
          // The two-argument overload leads back to these same pushers, so nested objects become
          // tables at every depth. A null entry sets nil, which leaves its key absent from the
          // table.
          pushTypedValue(L, entry.value);
          lua_rawset(L, -3);
        }
      }};
  pushTypedValue(L, value, kPushers);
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
      // Containers exist only inside an interpreter, so the value is built on the stack of L, held
      // by a reference and then popped, leaving the stack as it was.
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
