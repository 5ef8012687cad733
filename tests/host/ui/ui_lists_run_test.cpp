// A fixture app run by morvane: a recycling list and a carousel made from its bundle, moved by
// scripted touches through the pointer-event dispatch; the scripts print positions per frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;
const fs::path kListsFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/ui_lists";

std::vector<std::string> listLines(const std::string& log) {
  return linesAfter(log, "lists: ");
}

// A 600 x 500 list of rows 100 high in the screen's middle, and a 400 x 200 carousel below.
const char* kScreen =
    R"({"name": "Screen", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
  "children": [
    {"name": "List", "rect": {"size": [600, 500]},
     "components": [{"type": "Image"}, {"type": "RectMask"},
                    {"type": "RecurWrapScroll", "fields": {"content": "Content", "vertical": true}}],
     "children": [{"name": "Content",
                   "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "size": [0, 0]}}]},
    {"name": "Cards", "rect": {"pivot": [0, 1], "anchoredPosition": [-200, -560], "size": [400, 200]},
     "components": [{"type": "Image"}, {"type": "RectMask"},
                    {"type": "WrapScroll", "fields": {"content": "Strip"}}],
     "children": [{"name": "Strip",
                   "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "size": [0, 200]}}]}]})";
const char* kRow = R"({"name": "Row", "rect": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
  "pivot": [0.5, 1], "size": [600, 100]},
  "components": [{"type": "Image"}, {"type": "RecurWrapScrollItem"}]})";

TEST(UiListsRunTest, ScriptedDragsMoveTheListFrameByFrameAndTurnTheCarousel) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kListsFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {{"lists.brik", {}}});
  writeBundle(app / "package/lists.brik",
              {{"Screen", morvane::engine::AssetKind::Template, kScreen},
               {"Row", morvane::engine::AssetKind::Template, kRow}});
  auto r = runProcess(
      {morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(), "--frames", "900"},
      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = listLines(r.err);
  // Content y (the list is 100 x 100 = 10,000 long in a 500 window: 9,500 to scroll). Drag: 50
  // a frame with the finger. Release: speed (3000 + 0) / 2 = 1500 units/s, times 0.2 / 9500,
  // so each frame k adds 5 x (1 / (0.5 + k / 60) - 1 / 3) / 2 until the speed is under 0.01
  // (frame 33): 382.49 in all.
  const double expected[] = {50,      100,     150,     200,     250,    300,
                             304.005, 307.860, 311.572, 315.150, 318.602};
  ASSERT_GE(lines.size(), 15u) << r.err;
  EXPECT_EQ(lines[0], "views 7 fills 7");
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_EQ(line.substr(0, line.find(' ')), i < 6 ? "drag" : "coast") << line;
    EXPECT_NEAR(std::stod(line.substr(line.find(' ') + 1)), expected[i], 0.01) << line;
  }
  double rest = 0;
  int views = 0, fills = 0;
  ASSERT_EQ(std::sscanf(lines[12].c_str(), "rest %lf views %d fills %d", &rest, &views, &fills), 3)
      << lines[12];
  EXPECT_NEAR(rest, 382.492, 0.01);
  EXPECT_EQ(views, 7);
  EXPECT_EQ(fills, 9);  // entries 7 and 8 came into view
  EXPECT_NE(lines[12].find("decelerating false"), std::string::npos);
  // The jump shows 90 to 95 in views 1 to 6 (taken in order); the fill of 92 raised, was
  // logged, and its view still holds 92.
  EXPECT_EQ(lines[13], "jump views 7 showing 90 91 92 93 94 95 6");  // view 7 kept entry 6
  EXPECT_NE(r.err.find("room 92 has no data"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stack traceback"), std::string::npos) << r.err;
  // The carousel: 150 left (37% of 400) turns to the second card; twice 150 right goes back to
  // the first and wraps round to the last.
  EXPECT_EQ(lines[14], "carousel Card2");
  EXPECT_EQ(lines[15], "carousel Card4");
}

}  // namespace
