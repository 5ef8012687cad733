/*
 * Exercises the interpreter with few or no bound classes: running chunks, reaching globals by
 * path, turning errors into exceptions in both directions, and shutting down. Each test creates
 * its own Interpreter, so nothing carries over. Several tests end by checking that the Lua stack
 * is empty, since a failed call that left values behind would disturb later ones.
 */
#include "luabind/interpreter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "luabind/luabind.h"

namespace morvane::luabind {
namespace {

TEST(Interpreter, RunsChunksAndFindsGlobalsByDottedPath) {
  Interpreter lua;
  auto results = lua.doString(
      "PGame = {Inner = {Value = 41}}\nfunction PGame.Inc(x) return x + 1 end\nreturn 1 + 2, 'x'");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].asNumber(), 3);
  EXPECT_EQ(results[1].asString(), "x");
  // Reads 41 from the nested table on the C++ side and passes it back in, so Inc returns 42.
  EXPECT_EQ(lua.call<int>("PGame.Inc", lua.table("PGame.Inner").get<int>("Value")), 42);
  EXPECT_TRUE(lua.get("PGame.Missing.Deeper").isNil());
  EXPECT_TRUE(lua.function("PGame.Inner").isNil());  // a table, not a function
  // Neither Deep nor Path exists yet, so set has to create the tables along the way.
  lua.set("Deep.Path.Flag", true);
  EXPECT_TRUE(lua.doString("return Deep.Path.Flag")[0].asBoolean());
}

TEST(Interpreter, ScriptErrorsCarryMessageAndTraceback) {
  Interpreter lua;
  lua.doString("local function inner() error('broken rule') end\nfunction outer() inner() end",
               "Logic/Game");
  try {
    lua.call("outer");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_EQ(error.message(), "Logic/Game:1: broken rule");
    EXPECT_NE(error.traceback().find("stack traceback:"), std::string::npos);
    EXPECT_NE(error.traceback().find("Logic/Game:2:"), std::string::npos) << error.traceback();
    EXPECT_NE(std::string(error.what()).find("broken rule"), std::string::npos);
  }
  try {
    lua.doString("this is not lua", "Bad");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(error.message().find("Bad:1:"), std::string::npos);
  }
  // Non-string error values are described, and the stack is balanced after every failure.
  EXPECT_THROW(lua.doString("error({code = 1})"), LuaError);
  // Zero means that the failures above removed everything they had pushed.
  EXPECT_EQ(lua_gettop(lua.state()), 0);
}

struct Thrower {
  void fail() { throw std::runtime_error("host refused"); }
};

TEST(Interpreter, HostExceptionsBecomeLuaErrorsScriptsCanCatch) {
  Interpreter lua;
  Class<Thrower>(lua, "Thrower").constructor<>().method("Fail", &Thrower::fail);
  // pcall stands in for a script that handles the failure: the C++ exception must arrive as a
  // false status and a message, without leaving doString as an exception.
  auto results =
      lua.doString("local ok, err = pcall(function() Thrower():Fail() end) return ok, err");
  EXPECT_FALSE(results[0].asBoolean());
  EXPECT_NE(results[1].asString().find("host refused"), std::string::npos);
}

TEST(Interpreter, NativeModulesAreReachable) {
  Interpreter lua;
  // Has to come before the require calls in the script.
  lua.openNativeModules();
  // cjson.safe returns nil and an error text for bad input where plain cjson would raise. The lpeg
  // pattern captures one or more leading digits, so '123abc' gives '123'.
  auto results = lua.doString(R"(
    local cjson = require 'cjson'
    local safe = require 'cjson.safe'
    local lpeg = require 'lpeg'
    local decoded = cjson.decode('{"a":[1,2,3]}')
    local bad, err = safe.decode('{oops')
    local digits = lpeg.C(lpeg.R('09')^1)
    return cjson.encode({x = 1}), #decoded.a, bad, err ~= nil, digits:match('123abc'),
           type(require 'pb'), type(require 'protobuf.c')
  )");
  EXPECT_EQ(results[0].asString(), R"({"x":1})");
  EXPECT_EQ(results[1].asNumber(), 3);
  EXPECT_TRUE(results[2].isNil());
  EXPECT_TRUE(results[3].asBoolean());
  EXPECT_EQ(results[4].asString(), "123");
  EXPECT_EQ(results[5].asString(), "table");
  EXPECT_EQ(results[6].asString(), "table");
  // A Lua error raised inside a guarded module function passes through as a Lua error.
  auto failed = lua.doString("return pcall(require('pb').load)");
  EXPECT_FALSE(failed[0].asBoolean());
  EXPECT_NE(failed[1].asString().find("bad argument #1"), std::string::npos);
}

TEST(Interpreter, BytesGarbageCollectionAndClose) {
  Interpreter lua;
  const char raw[] = {'a', '\0', 'b'};
  // The size is passed explicitly, so the zero byte in the middle counts and the length is 3. The
  // value is left on the stack for lua_setglobal to take.
  lua.pushBytes(raw, sizeof raw);
  lua_setglobal(lua.state(), "buffer");
  EXPECT_EQ(lua.doString("return #buffer")[0].asNumber(), 3);

  lua.doString("garbage = {} for i = 1, 10000 do garbage[i] = {i} end");
  // Measured while the table is still reachable, so that the later figure must be lower once it is
  // dropped and collected.
  std::size_t before = lua.memoryBytes();
  lua.doString("garbage = nil");
  lua.collectGarbage();
  EXPECT_LT(lua.memoryBytes(), before);

  // This handle outlives the Lua state. Calling it after close must give a clear exception,
  // distinct from the BindingError that the interpreter itself throws.
  LuaFunction kept = lua.load("return 1", "kept");
  lua.close();
  EXPECT_TRUE(lua.closed());
  EXPECT_THROW(kept.call<int>(), ReleasedReferenceError);
  EXPECT_THROW(lua.doString("return 1"), BindingError);
}

}  // namespace
}  // namespace morvane::luabind

namespace morvane::luabind {
namespace {

struct NeverBound {};

TEST(Interpreter, HostSideMisuseThrowsInsteadOfAborting) {
  Interpreter lua;
  NeverBound object;
  EXPECT_THROW(lua.set("x", &object), LuaError);
  lua.doString("bad = {1, 'two'} function echo(v) return v end");
  EXPECT_THROW(lua.table("_G").get<std::vector<int>>("bad"), LuaError);
  try {
    // The call itself succeeds; the conversion of its result to a vector of int is what fails, on
    // the string in second place.
    lua.call<std::vector<int>>("echo", lua.get("bad"));
    FAIL();
  } catch (const LuaError& error) {
    EXPECT_NE(error.message().find("list element 2: number expected, got string"),
              std::string::npos);
  }
  // Fails while pushing the argument, before echo runs. The two checks after it confirm that no
  // half-built call was left on the stack.
  EXPECT_THROW(lua.call("echo", &object), LuaError);
  EXPECT_EQ(lua.call<int>("echo", 5), 5);  // the stack is still usable
  EXPECT_EQ(lua_gettop(lua.state()), 0);
}

}  // namespace
}  // namespace morvane::luabind
