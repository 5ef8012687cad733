// A fixture app run by morvane: CornerLine segments added from Lua on a 64 x 48 screen, then a
// snapshot compared pixel by pixel with the bars the segments' end cuts make.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets/texture.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;
const fs::path kLinesFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/corner_lines";

// An axis-aligned bar in screen pixels; a pixel is drawn when its centre lies inside.
struct Bar {
  float x0, y0, x1, y1;
  bool covers(int x, int y) const {
    const float cx = x + 0.5f, cy = y + 0.5f;
    return cx > x0 && cx < x1 && cy > y0 && cy < y1;
  }
};

TEST(CornerLinesRunTest, SegmentsFromLuaDrawTheirCutBars) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kLinesFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {});
  const int width = 64, height = 48;
  writeFile(dir / "profile.json", R"({"screen": {"width": 64, "height": 48}})");
  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--profile", (dir / "profile.json").string(), "--frames", "60", "--strict"},
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The graphic's pivot, (4, -2) from the screen centre, through the canvas camera.
  EXPECT_EQ(lineAfter(r.err, "lines: camPos "), "4 -2 100") << r.err;
  const std::string path = lineAfter(r.err, "lines: snapshot ");
  ASSERT_TRUE(fs::exists(path)) << r.err;
  morvane::engine::Texture picture(0, 0);
  ASSERT_TRUE(picture.loadImage(readFile(path)));
  ASSERT_EQ(picture.width(), width);
  ASSERT_EQ(picture.height(), height);

  // The script's segments in the graphic's units, moved to its pivot in screen pixels. Thickness
  // is LineWidth + 2 = 4: a vertical cut (End_V) spans 2 above and below a horizontal segment's
  // ends, a horizontal cut (End_H) 2 left and right of a vertical one's. The first segment the
  // script added was dropped by the next one's flag 0.
  const float px = width / 2.0f + 4, py = height / 2.0f - 2, half = (2 + 2) / 2.0f;
  const Bar horizontal{px - 20, py - 8 - half, px + 20, py - 8 + half};
  const Bar vertical{px - half, py - 12, px + half, py + 16};
  const morvane::engine::Color green{0, 1, 0, 1}, black{0, 0, 0, 1};
  int drawn = 0, wrong = 0;
  std::string firstWrong;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool on = horizontal.covers(x, y) || vertical.covers(x, y);
      drawn += on ? 1 : 0;
      if (picture.getPixel(x, y) == (on ? green : black)) continue;
      if (wrong++ == 0) firstWrong = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(drawn, 40 * 4 + 4 * 28 - 4 * 4);  // the bars cross over 4 x 4 pixels
  EXPECT_EQ(wrong, 0) << "first at " << firstWrong << " of " << path;
}

}  // namespace
