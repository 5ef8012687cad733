#include <gtest/gtest.h>

#include "engine/device_profile.h"
#include "engine/runtime.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {
namespace {

TEST(TouchTimelineTest, ProfileTouchesClickAtTheirTimes) {
  RuntimeOptions options;
  options.fps = 10;
  options.profile = DeviceProfile::parse(R"({"timeline": [
      {"at": 0.25, "event": "tap", "x": 540, "y": 960},
      {"at": 0.45, "event": "touch", "phase": "down", "x": 540, "y": 960, "finger": 1},
      {"at": 0.55, "event": "touch", "phase": "move", "x": 541, "y": 961, "finger": 1},
      {"at": 0.65, "event": "touch", "phase": "up", "x": 541, "y": 961, "finger": 1}]})",
                                         "test profile")
                        .value();
  Runtime runtime(options);
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  SceneObject& play = runtime.scene().create("Play", &canvas);
  play.addComponent<Image>();
  std::vector<std::int64_t> clickFrames;
  play.addComponent<Button>().onClick.addListener(
      [&] { clickFrames.push_back(runtime.time().frameCount); });
  for (int i = 0; i < 8; ++i) runtime.step();
  // Frame n runs at t = n / 10: the tap lands in frame 3 (t = 0.3), the press-move-release
  // ends in frame 7 (t = 0.7).
  EXPECT_EQ(clickFrames, (std::vector<std::int64_t>{3, 7}));
}

TEST(TouchTimelineTest, BadTouchEntriesAreRefusedNamingTheKey) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"timeline": [{"at": 1, "event": "touch", "phase": "press", "x": 1, "y": 1}]})",
       "timeline[0].phase\" must be down, move or up"},
      {R"({"timeline": [{"at": 1, "event": "tap", "x": 1, "y": 1, "fingers": 2}]})",
       "unknown key \"timeline[0].fingers\""},
      {R"({"timeline": [{"at": 1, "event": "tap", "x": "1"}]})",
       "timeline[0].x\" must be a number"},
      {R"({"timeline": [{"at": 1, "event": "swipe"}]})", "touch, tap"},
  };
  for (const Case& c : cases) {
    auto parsed = DeviceProfile::parse(c.json, "p.json");
    ASSERT_FALSE(parsed.ok()) << "accepted: " << c.json;
    EXPECT_NE(parsed.error().find(c.message), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace morvane::engine
