// The dev server's own typed values in a game script: boxes that say a kind outright keep it
// inside plain tables, and 64-bit integers are refused, not wrapped, when a number or text does
// not hold one.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "tools/devserver/lua_typed_values.h"

namespace morvane::tools::devserver {
namespace {

using sdk::gameserver::Object;
using sdk::gameserver::Value;
using sdk::gameserver::ValueKind;

struct LuaTypedValuesTest : ::testing::Test {
  LuaTypedValuesTest() : state(luaL_newstate(), lua_close), L(state.get()) {
    luaL_openlibs(L);
    lua_newtable(L);
    lua::openTypedValues(L);
    lua_setglobal(L, "server");
  }

  // Runs code; the error text, or empty when it ran.
  std::string run(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) == 0) return {};
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }

  std::unique_ptr<lua_State, void (*)(lua_State*)> state;
  lua_State* L;
};

TEST_F(LuaTypedValuesTest, BoxesKeepTheirKindInsideTables) {
  ASSERT_EQ(run(R"lua(
    t = {m = "plain", b = server.bytes("\0x"), f = server.float(2), big = server.int("9007199254740993"),
         o = server.object({m = "inner"}), list = {server.float(1), server.int(-3)}}
  )lua"),
            "");
  lua_getglobal(L, "t");
  Object out;
  std::string error;
  ASSERT_TRUE(lua::readObject(L, -1, out, error)) << error;
  lua_pop(L, 1);
  EXPECT_EQ(out.find("m")->kind(), ValueKind::Bytes);
  EXPECT_EQ(*out.find("b"), Value::bytes(std::string("\0x", 2)));
  EXPECT_EQ(out.find("f")->kind(), ValueKind::Float);
  EXPECT_EQ(out.getInt("big"), 9007199254740993LL);
  EXPECT_EQ(out.getObject("o")->find("m")->kind(), ValueKind::Bytes);
  EXPECT_EQ(*out.getArray("list"), (sdk::gameserver::Array{Value(1.0), Value(-3)}));
}

TEST_F(LuaTypedValuesTest, IntegersOutsideSixtyFourBitsAreRefused) {
  const struct {
    const char* code;
    const char* error;  // empty: runs
  } cases[] = {
      {"server.int(-2^63)", ""},
      {"server.int('-9223372036854775808')", ""},
      {"server.int(2^63)", "int(): 9.223372036854776e+18 is not a 64-bit integer"},
      {"server.int(1.5)", "int(): 1.5 is not a 64-bit integer"},
      {"server.int('9223372036854775808')",
       "int(): \"9223372036854775808\" is not a 64-bit integer"},
      {"server.int('12x')", "int(): \"12x\" is not a 64-bit integer"},
      {"server.object():putInt('k', 0/0)", "putInt(\"k\"): "},
      {"server.object():putInt('k', '7'):putInt('j', 7)", ""},
  };
  for (const auto& c : cases) {
    const std::string error = run(c.code);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(error, "") << c.code;
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.code << ": " << error;
      EXPECT_NE(error.find("is not a 64-bit integer"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace morvane::tools::devserver
