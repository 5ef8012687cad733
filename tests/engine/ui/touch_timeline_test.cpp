/*
 * Feeds touches from a device profile's timeline into a running engine and checks which buttons
 * click, and when. The first two tests parse a JSON timeline, build a runtime from it, put buttons
 * on a canvas and then step frames by hand, so an entry takes effect in the first frame whose time
 * has reached it. The last test stops at the parser and checks the text of its errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device_profile.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {
namespace {

TEST(TouchTimelineTest, ProfileTouchesClickAtTheirTimes) {
  RuntimeOptions options;
  // Ten frames a second puts frames 0.1 s apart, while the entries sit halfway between two frames,
  // so a rounding error in the frame time cannot move a touch into a neighbouring frame.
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
  // Eight steps run one frame past the release in frame 7, so a click that came twice or late
  // would show up in the list.
  for (int i = 0; i < 8; ++i) runtime.step();
  // Frame n runs at t = n / 10: the tap lands in frame 3 (t = 0.3), the press-move-release
  // ends in frame 7 (t = 0.7).
  EXPECT_EQ(clickFrames, (std::vector<std::int64_t>{3, 7}));
}

TEST(TouchTimelineTest, TwoFingersFromTheTimelineAreDownAtOnce) {
  RuntimeOptions options;
  options.fps = 10;
  options.profile = DeviceProfile::parse(R"({"timeline": [
      {"at": 0.15, "event": "touch", "phase": "down", "x": 240, "y": 960, "finger": 0},
      {"at": 0.25, "event": "touch", "phase": "down", "x": 840, "y": 960, "finger": 1},
      {"at": 0.35, "event": "touch", "phase": "move", "x": 860, "y": 960, "finger": 1},
      {"at": 0.45, "event": "touch", "phase": "up", "x": 240, "y": 960, "finger": 0},
      {"at": 0.55, "event": "touch", "phase": "up", "x": 860, "y": 960, "finger": 1}]})",
                                         "test profile")
                        .value();
  Runtime runtime(options);
  // Input is reached through one shared instance, so touches left by an earlier test would
  // otherwise be counted below.
  Input::instance().clear();
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  std::vector<std::string> clicks;
  for (const char* name : {"Left", "Right"}) {
    SceneObject& o = runtime.scene().create(name, &canvas);
    auto& e = o.addComponent<UIElement>();
    e.setSizeDelta({200, 200});
    // The touches use screen coordinates and the layout counts from the centre: Left is centred at
    // 540 - 300 = 240 and Right at 540 + 300 = 840.
    e.setAnchoredPosition({name[0] == 'L' ? -300.0f : 300.0f, 0});
    o.addComponent<Image>();
    o.addComponent<Button>().onClick.addListener([&clicks, name] { clicks.emplace_back(name); });
  }
  for (int i = 0; i < 4; ++i) runtime.step();
  // Frame 4 (t = 0.4): both down, the second finger moving.
  ASSERT_EQ(Input::instance().touchCount(), 2);
  EXPECT_EQ(Input::instance().touch(0).phase, Touch::Phase::Stationary);
  EXPECT_EQ(Input::instance().touch(1).phase, Touch::Phase::Moved);
  for (int i = 0; i < 3; ++i) runtime.step();
  // Finger 0 lifts at 0.45 and finger 1 at 0.55, which gives the order. The second finger's move
  // from 840 to 860 stays inside Right, which spans 740 to 940, so it still clicks.
  EXPECT_EQ(clicks, (std::vector<std::string>{"Left", "Right"}));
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
    // This must stop the test on success, because the next line reads an error that a good result
    // does not have.
    ASSERT_FALSE(parsed.ok()) << "accepted: " << c.json;
    EXPECT_NE(parsed.error().find(c.message), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace morvane::engine
