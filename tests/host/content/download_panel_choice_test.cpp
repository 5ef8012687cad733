#include "src/content/download_panel_choice.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(DownloadPanelChoice, ByScreenShapeAndSize) {
  struct Case {
    float width, height, diagonal;
    int expected;
  } cases[] = {
      {1080, 2400, 6.5f, 3},   // 20:9 phone: longer than 2:1
      {1080, 2160, 6.0f, 1},   // exactly 2:1 is not "over"
      {1080, 1920, 6.1f, 1},   // 16:9 phone
      {1536, 2048, 9.7f, 2},   // 4:3 tablet
      {2048, 1536, 9.7f, 2},   // landscape counts the same
      {1536, 2048, 7.4f, 1},   // tablet shape, small diagonal
      {1200, 1920, 10.1f, 2},  // 16:10 tablet: 0.625
      {1080, 1920, 10.0f, 1},  // 0.5625 is below 0.58
      {0, 0, 10.0f, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseDownloadPanel(c.width, c.height, c.diagonal), c.expected)
        << c.width << "x" << c.height << " " << c.diagonal;
}

}  // namespace
}  // namespace morvane
