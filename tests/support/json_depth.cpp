/*
 * Builds nested JSON text for each reader at, just past and far past the depth limit, and checks
 * the error text that comes back.
 */
#include "tests/support/json_depth.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/json_document.h"

namespace morvane::testing {

void expectDepthLimit(const std::vector<JsonReaderCase>& cases) {
  constexpr int kLimit = engine::kJsonDepthLimit;
  for (const auto& c : cases) {
    for (int depth : {kLimit, kLimit + 1, 100000}) {
      SCOPED_TRACE(c.reader + " at depth " + std::to_string(depth));
      // The head's own levels count too: depth 100000 with headDepth 2 needs 99998 arrays.
      const int arrays = depth - c.headDepth;
      const std::string text =
          c.head + std::string(arrays, '[') + std::string(arrays, ']') + c.tail;
      const std::string error = c.read(text);
      if (depth == kLimit) {
        // A reader may still reject the text for its shape, so by default only the depth message
        // is ruled out here.
        EXPECT_EQ(error.find("nested deeper"), std::string::npos) << error;
        if (c.acceptsTheLimit) {
          EXPECT_EQ(error, "");
        }
      } else if (c.where.empty()) {
        EXPECT_NE(error, "");
      } else {
        EXPECT_NE(
            error.find(c.where + ": JSON nested deeper than 256 levels of arrays and objects"),
            std::string::npos)
            << error;
      }
    }
  }
}

}  // namespace morvane::testing
