// Plain Lua tables read as typed objects: the host's reader (bound objects allowed), the dev
// server's (its boxes allowed) and the bare shape rules must give the same values and the same
// errors, so a script's table means one thing on either side of the link.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <lua.hpp>
#include <optional>
#include <string>

#include "luabind/interpreter.h"
#include "src/network/typed_value_conversion.h"
#include "src/network/typed_values.h"
#include "tools/devserver/lua_typed_values.h"

namespace morvane {
namespace {

using sdk::gameserver::Array;
using sdk::gameserver::Object;
using sdk::gameserver::Value;

using ObjectReader = std::function<bool(lua_State*, int, Object&, std::string&)>;

struct NamedReader {
  const char* name;
  ObjectReader read;
};

// The first two entries call the same function: a null last argument leaves the bare shape rules,
// while leaving it out takes the default. A case passes only when all three readers agree.
const NamedReader kReaders[] = {
    {"shape rules", [](lua_State* L, int i, Object& o,
                       std::string& e) { return network::readTypedObject(L, i, o, e, nullptr); }},
    {"host", [](lua_State* L, int i, Object& o,
                std::string& e) { return network::readTypedObject(L, i, o, e); }},
    {"dev server", [](lua_State* L, int i, Object& o,
                      std::string& e) { return tools::devserver::lua::readObject(L, i, o, e); }},
};

struct Case {
  const char* lua;  // an expression
  Object expected;
  // Compared whole, path included. When it is set, expected is not looked at, so failing cases
  // leave that as {}.
  const char* error;  // empty: reads as expected
};

Object with(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object object;
  for (const auto& [key, value] : entries) object.set(key, value);
  return object;
}

// Entries compared by key: a table's keys come in no set order.
bool sameEntries(const Object& a, const Object& b) {
  // Equal sizes make the one-way search below enough; without this check, extra entries in b would
  // go unnoticed.
  if (a.size() != b.size()) return false;
  for (const auto& entry : a.entries()) {
    const Value* other = b.find(entry.key);
    // Only the top level is matched by key here; nested objects are compared by Value's own ==.
    if (other == nullptr || !(*other == entry.value)) return false;
  }
  return true;
}

struct TypedValueConversionTest : ::testing::Test {
  TypedValueConversionTest() {
    lua_newtable(lua.state());
    tools::devserver::lua::openTypedValues(lua.state());
    lua_pop(lua.state(), 1);
    // nested(2) gives {inner = {inner = {}}}: depth counts the wrappings around an empty table, so
    // depth + 1 tables in all.
    lua.doString(R"lua(
      function nested(depth)
        local t = {}
        for _ = 1, depth do t = {inner = t} end
        return t
      end
    )lua");
  }

  // Reads the expression's value with each reader and checks it against the case.
  void check(const Case& c) {
    lua_State* L = lua.state();
    for (const NamedReader& reader : kReaders) {
      const int top = lua_gettop(L);
      // The expression runs anew for each reader, so none sees a table another has handled. Its
      // value is left on top of the stack, where the reader finds it at -1.
      ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.lua).c_str()), 0) << c.lua;
      Object out;
      std::string error;
      const bool ok = reader.read(L, -1, out, error);
      // Drops the value and anything the reader left above it, whether it succeeded or failed, so
      // the next reader starts from the same stack.
      lua_settop(L, top);
      if (std::string(c.error).empty()) {
        EXPECT_TRUE(ok) << reader.name << ": " << c.lua << ": " << error;
        EXPECT_TRUE(sameEntries(out, c.expected))
            << reader.name << ": " << c.lua << " gave " << Value(out).describe();
      } else {
        EXPECT_FALSE(ok) << reader.name << ": " << c.lua;
        EXPECT_EQ(error, c.error) << reader.name << ": " << c.lua;
      }
    }
  }

  luabind::Interpreter lua;
};

TEST_F(TypedValueConversionTest, EveryReaderGivesTheSameValues) {
  // 2^63 is exact as a double but one more than the largest 64-bit integer, so it must stay a
  // float, while -2^63 is the smallest integer and still fits.
  const double twoTo63 = 9223372036854775808.0;
  // The doubled backslash passes the escape \0 on to Lua, and the explicit length 3 keeps the C++
  // string from ending at the NUL. Error paths run from the outside in, with array positions
  // counted from 1 as in Lua.
  const Case cases[] = {
      {"nil", Object{}, ""},
      {"{}", Object{}, ""},
      // The message key is a byte array at any depth; elsewhere, and in arrays, strings are texts.
      {"{m = 'a\\0b', t = 'a'}",
       with({{"m", Value::bytes(std::string("a\0b", 3))}, {"t", Value("a")}}), ""},
      {"{inner = {m = 'x'}, list = {'m', true}}",
       with({{"inner", Value(with({{"m", Value::bytes("x")}}))},
             {"list", Value(Array{Value("m"), Value(true)})}}),
       ""},
      // Integers are the integral numbers within 64 bits; 2^63 itself is beyond them.
      {"{i = 3, f = 1.5, low = -2^63, big = 2^63, inf = math.huge}",
       with({{"i", Value(3)},
             {"f", Value(1.5)},
             {"low", Value(std::numeric_limits<long long>::min())},
             {"big", Value(twoTo63)},
             {"inf", Value(std::numeric_limits<double>::infinity())}}),
       ""},
      {"{1, 2, x = 3}", {}, "an object key is a number, not a string"},
      {"{list = {1, print}}", {}, "under \"list\": at [2]: a function has no typed form"},
      {"{1, 2}", {}, "a typed object expected, got a sequence of 2"},
      {"42", {}, "a typed object expected, got a number"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(TypedValueConversionTest, NestingDeeperThanTheLimitIsRefusedByEveryReader) {
  lua_State* L = lua.state();
  for (const NamedReader& reader : kReaders) {
    // Both sides of the limit: 32 wrappings are the most that is read, 33 the first refused.
    for (const int depth : {32, 33}) {
      lua.doString("deep = nested(" + std::to_string(depth) + ")");
      lua_getglobal(L, "deep");
      Object out;
      std::string error;
      const bool ok = reader.read(L, -1, out, error);
      lua_pop(L, 1);
      EXPECT_EQ(ok, depth == 32) << reader.name << " at depth " << depth;
      if (!ok) {
        // Searched for rather than compared whole, so a path before the message does not matter.
        EXPECT_NE(error.find("tables nested deeper than 32 levels"), std::string::npos) << error;
      }
    }
  }
}

TEST(TypedNumberRule, IntegersAreTheIntegralNumbersWithin64Bits) {
  const struct {
    double number;
    std::optional<std::int64_t> integer;
  } cases[] = {
      {0.0, 0},
      {-7.0, -7},
      {9007199254740992.0, 9007199254740992LL},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {9223372036854775808.0, std::nullopt},
      {0.5, std::nullopt},
      {std::nan(""), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(network::integerOf(c.number), c.integer) << c.number;
    // typedNumber must hold an integer exactly when integerOf finds one; asInt gives null for a
    // float.
    EXPECT_EQ(network::typedNumber(c.number).asInt() != nullptr, c.integer.has_value()) << c.number;
  }
  // -(2^53 + 1) has no exact double, so a detour through one would give -9007199254740992. Text
  // one past the largest integer gives no value instead of wrapping, and a trailing letter spoils
  // the whole text.
  EXPECT_EQ(network::integerOfText("-9007199254740993"), -9007199254740993LL);
  EXPECT_EQ(network::integerOfText("9223372036854775808"), std::nullopt);
  EXPECT_EQ(network::integerOfText("12x"), std::nullopt);
  EXPECT_EQ(network::integerOfText(""), std::nullopt);
}

}  // namespace
}  // namespace morvane
