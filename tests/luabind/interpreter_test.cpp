#include "luabind/interpreter.h"

#include <gtest/gtest.h>

namespace morvane::luabind {
namespace {

TEST(Interpreter, RunsChunks) {
  Interpreter lua;
  auto results = lua.doString("return 1 + 2, 'x'");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].asNumber(), 3);
}

}  // namespace
}  // namespace morvane::luabind
