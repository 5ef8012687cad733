// A fixture app run by morvane: pointer components made from its bundle's template, pressed by
// scripted touches with one and two fingers; the script prints what each component did, by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;
const fs::path kPointerFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/ui_pointer";

std::vector<std::string> pointerLines(const std::string& log) {
  return linesAfter(log, "pointer: ");
}

// Four 180 x 180 buttons in a row across the screen's middle, at x = 240, 440, 640, 840.
const char* kPointerScreen =
    R"({"name": "Screen", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
  "children": [
    {"name": "Plus", "rect": {"anchoredPosition": [-300, 0], "size": [180, 180]},
     "components": [{"type": "Image"}, {"type": "ContinuallyPress", "fields": {"triggerInterval": 1}}]},
    {"name": "Daub", "rect": {"anchoredPosition": [-100, 0], "size": [180, 180]},
     "components": [{"type": "Image"}, {"type": "ClickPointerRaw", "fields": {"restrict": 10}},
                    {"type": "UIButtonScale", "fields": {"pressed": [0.9, 0.9, 1], "duration": 0.1}}]},
    {"name": "Hold", "rect": {"anchoredPosition": [100, 0], "size": [180, 180]},
     "components": [{"type": "Image"}, {"type": "GestureClick", "fields": {"pressThreshold": 1}}]},
    {"name": "Auto", "rect": {"anchoredPosition": [300, 0], "size": [180, 180]},
     "components": [{"type": "Image"}, {"type": "AutoBtn"}]}]})";

TEST(UiPointerRunTest, ScriptedTouchesPressRepeatLongPressAndToggleWithOneAndTwoFingers) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kPointerFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {{"pointer.brik", {}}});
  writeBundle(app / "package/pointer.brik",
              {{"Screen", morvane::engine::AssetKind::Template, kPointerScreen}});
  // Frames of 1/64 s: the press timings fall between frames, not on them.
  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--fps", "64", "--frames", "900"},
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> expected{
      // Held 2.2 s: the first repeat 0.1 s in (frame 6 after the press), then each second; the
      // release over the button is also a click, one more call. The second finger's first tap
      // is dropped (multi-touch off); its press with multi-touch on scales the daub button to
      // 0.9 and its release daubs, while the first finger holds.
      "6 plus",
      "49 daub scale 0.900 while pressed",
      "50 daub",
      "70 plus",
      "134 plus",
      "141 plus",
      "160 daub scale 1.000 after release",
      // The long press: down at once, long once past 1 s (exactly 1 s at frame 64 is not past),
      // exit at the release, and no click.
      "0 hold down",
      "65 hold long",
      "96 hold exit",
      // The automatic button: on, a call on the next frame, then each 0.5 s, off at the click.
      "0 auto on",
      "0 auto",
      "32 auto",
      "64 auto",
      "70 auto off",
      "109 done",
  };
  EXPECT_EQ(pointerLines(r.err), expected) << r.err;
  EXPECT_NE(r.err.find("touch input: finger 7 lifted but it is not down; ignored"),
            std::string::npos)
      << r.err;
}

}  // namespace
