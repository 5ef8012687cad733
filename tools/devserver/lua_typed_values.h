#pragma once

#include <string>

#include "sdk/gameserver/value.h"

struct lua_State;

// Typed values in the game script. A typed object reaches Lua as a userdata with typed getters and
// setters, so kinds survive a round trip through the script. Plain Lua values convert by shape, as
// the host reads them (src/network/typed_value_conversion.h: a string under an object's "m" is a
// byte array); server.bytes(s), server.int(x) and server.float(x) say the kind outright. Integers
// beyond 2^53 reach Lua as exact 64-bit boxes (tostring gives the decimal form).
namespace morvane::tools::devserver::lua {

// Registers the metatables and fills the table at the top of the stack with object/int/float/
// bytes constructors.
void openTypedValues(lua_State* L);

void pushValue(lua_State* L, const sdk::gameserver::Value& value);
void pushObject(lua_State* L, sdk::gameserver::Object object);

// Reads the Lua value at index; false with a message naming the fault when it has no typed form.
bool readValue(lua_State* L, int index, sdk::gameserver::Value& out, std::string& error);
// As readValue, but the result must be an object (nil gives an empty one).
bool readObject(lua_State* L, int index, sdk::gameserver::Object& out, std::string& error);

}  // namespace morvane::tools::devserver::lua
