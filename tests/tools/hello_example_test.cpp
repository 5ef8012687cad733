// examples/hello as a newcomer runs it (./run hello): the content update, the template on the
// screen, a scripted tap on its button and the message it changes, seen in the scripts' lines
// and in the snapshots the script takes before and after the tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/assets/image_info.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Screen pixels of the template examples/hello/content/bundles/hello/Hello.json on the 540 x 960
// screen of examples/hello/profile.json, rows from the top as in the PNG.
constexpr int kStarX = 270, kStarY = 480 - 220;
constexpr int kButtonX = 130, kButtonY = 480 + 200;
struct Box {
  int left, top, right, bottom;  // right and bottom excluded
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Box kMessage{270 - 250, 480 - 40, 270 + 250, 480 + 40};
constexpr Box kButton{270 - 150, 480 + 150, 270 + 150, 480 + 250};

std::array<int, 3> rgbAt(const engine::DecodedImage& image, int x, int y) {
  const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

bool closeTo(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 8) return false;
  return true;
}

std::optional<engine::DecodedImage> readSnapshot(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return engine::decodeImage(readFile(file));
}

TEST(HelloExample, TheTapOnTheButtonChangesTheMessageOfTheUpdatedContent) {
  testing::TempDir out("hello-example");
  const auto result = testing::runProcess(
      {std::string(MORVANE_SOURCE_DIR) + "/examples/hello.sh"}, std::chrono::seconds(90),
      {"MORVANE_BIN=" + testing::morvaneBinary(), "HELLO_OUT=" + out.path().string()});
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("snapshots: " + (out / "data/hello-before.png").string()),
            std::string::npos)
      << result.out;

  // The scripts' lines, in the order they happen.
  const std::string log = readFile(out / "run.log");
  std::size_t at = 0;
  for (const char* line :
       {"hello: Main() runs, app version 1.0.0", "hello: update ready: 1 file(s)",
        "hello: update finished", "hello: content 2", "hello: screen shows \"Hello, world\"",
        "hello: tapped; screen shows \"Tapped! (updated content)\""}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
  }

  const auto before = readSnapshot(out / "data/hello-before.png");
  const auto after = readSnapshot(out / "data/hello-after.png");
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->width, 540);
  ASSERT_EQ(before->height, 960);
  ASSERT_EQ(after->width, 540);
  ASSERT_EQ(after->height, 960);
  for (const auto* image : {&*before, &*after})
    EXPECT_TRUE(closeTo(rgbAt(*image, kStarX, kStarY), {255, 200, 30})) << "the sprite";
  // The button in its normal colour, then tinted as highlighted: the pointer that tapped it is
  // still over it.
  EXPECT_TRUE(closeTo(rgbAt(*before, kButtonX, kButtonY), {242, 140, 25}));
  EXPECT_TRUE(closeTo(rgbAt(*after, kButtonX, kButtonY), {232, 134, 24}));

  // The message and the button changed, nothing else did; the message's changed pixels reach
  // as far as the longer text of the update does.
  Box message{after->width, after->height, 0, 0};
  int inButton = 0, elsewhere = 0;
  for (int y = 0; y < after->height; ++y)
    for (int x = 0; x < after->width; ++x) {
      if (rgbAt(*before, x, y) == rgbAt(*after, x, y)) continue;
      if (kMessage.contains(x, y))
        message = {std::min(message.left, x), std::min(message.top, y),
                   std::max(message.right, x + 1), std::max(message.bottom, y + 1)};
      else if (kButton.contains(x, y))
        ++inButton;
      else
        ++elsewhere;
    }
  EXPECT_EQ(elsewhere, 0);
  EXPECT_GT(inButton, 0);
  ASSERT_LT(message.left, message.right) << "the message did not change";
  EXPECT_GT(message.right - message.left, 400);
}

}  // namespace
}  // namespace morvane
