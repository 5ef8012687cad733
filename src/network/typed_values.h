#pragma once

#include <string>

#include "luabind/value.h"
#include "sdk/gameserver/value.h"
#include "src/network/typed_value_conversion.h"

struct lua_State;

// Typed game-server values on the scripts' side. Scripts hand the host a typed object either as
// a bound GameServer.Object (built with its Put* calls, every kind said outright) or as a plain
// table read by shape (typed_value_conversion.h), a bound object inside it taken as it is. Integers
// are exact up to 2^53 as Lua numbers; PutLong takes a decimal text for larger ones.
namespace morvane::network {

// The typed object at index (a bound object, a table, or nil for an empty one). False with a
// message naming the fault when it has no typed form.
bool readTypedObject(lua_State* L, int index, sdk::gameserver::Object& out, std::string& error);
// The same for a dynamic value handed over by the binding.
bool readTypedObject(const luabind::Value& value, sdk::gameserver::Object& out, std::string& error);
// One value read by shape (strings as texts).
bool readTypedValue(lua_State* L, int index, sdk::gameserver::Value& out, std::string& error);
// The same for a dynamic value handed over by the binding.
bool readTypedValue(const luabind::Value& value, sdk::gameserver::Value& out, std::string& error);

// Pushes a typed value: numbers, booleans, texts and byte arrays as Lua strings, objects as
// tables keyed by name, arrays as sequences, null as nil.
void pushTypedValue(lua_State* L, const sdk::gameserver::Value& value);
// The same as a dynamic value (tables are made in L).
luabind::Value toLuaValue(lua_State* L, const sdk::gameserver::Value& value);

// A typed value as text, as the host hands "as text" parameters to the scripts: texts as they
// are, integers in decimal, floats in their shortest form, booleans "true"/"false", bytes as
// their raw characters; null and containers give an empty text.
std::string typedValueText(const sdk::gameserver::Value& value);

}  // namespace morvane::network
