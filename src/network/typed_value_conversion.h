#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/gameserver/value.h"

struct lua_State;

// Lua values to typed game-server values and back, on the plain Lua C API so that the host and
// the development server convert them by one rule. By shape: nil is null, a boolean a boolean, an
// integral number within 64 bits an integer and other numbers floats, a sequence an array, other
// tables objects keyed by strings, and strings texts except as an object's "m", which frames the
// game message and so is a byte array. Values the shapes do not cover (a bound object, a boxed
// integer) are told apart by the caller's hook.
namespace morvane::network {

// Sets out and gives true when the userdata or table at index is a value of the caller's own
// (a bound typed object, a box); false lets the shape rules read it.
using TypedValueHook = bool (*)(lua_State* L, int index, sdk::gameserver::Value& out);

// One value read by shape (a string on its own is a text). False with a message naming the
// fault and where it sits when it has no typed form.
bool readTypedValue(lua_State* L, int index, sdk::gameserver::Value& out, std::string& error,
                    TypedValueHook hook);
// As readTypedValue, but the result must be an object; nil (or no value) gives an empty one.
bool readTypedObject(lua_State* L, int index, sdk::gameserver::Object& out, std::string& error,
                     TypedValueHook hook);

// How a side shows the two kinds the host and the dev server push differently: integers (a Lua
// number, or a box where it would lose bits) and objects (a table, or a typed userdata).
struct TypedValuePushers {
  void (*integer)(lua_State* L, std::int64_t value);
  void (*object)(lua_State* L, const sdk::gameserver::Object& object);
};
// Pushes a typed value: floats as numbers, booleans, texts and byte arrays as Lua strings,
// arrays as sequences, null as nil, integers and objects as the pushers say.
void pushTypedValue(lua_State* L, const sdk::gameserver::Value& value,
                    const TypedValuePushers& pushers);

// The number rule: the integer a number stands for when it is integral and within 64 bits.
std::optional<std::int64_t> integerOf(double number);
// A number as a typed value: an integer by the rule above, else a float.
sdk::gameserver::Value typedNumber(double number);
// A whole decimal text as a 64-bit integer (for integers beyond what a Lua number holds).
std::optional<std::int64_t> integerOfText(std::string_view text);

}  // namespace morvane::network
