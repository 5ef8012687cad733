/*
 * Feeds touches with finger ids into the shared input, runs frames, and checks both the touch list
 * and the button clicks that result. The fixture's button helper ties each button to a counter,
 * and a log listener collects warnings, so a test can tell a touch dropped silently from one
 * dropped with a message. Touches take effect in the checks only after frames() has run.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

class MultiTouchTest : public UITest {
 protected:
  MultiTouchTest() {
    // The input instance outlives each test, so touches left over from an earlier one must not
    // leak in.
    Input::instance().clear();
    logId_ = EngineLog::instance().addListener(
        [this](std::string_view m, std::string_view, LogLevel level) {
          if (level == LogLevel::Warning) warnings_.emplace_back(m);
        });
  }
  // The listener captures this, so it must be gone before the fixture's members are.
  ~MultiTouchTest() override { EngineLog::instance().removeListener(logId_); }
  // A button at a horizontal offset from the centre that counts its clicks.
  int& button(const char* name, float x) {
    UIElement& e = element(name, {200, 200}, {x, 0});
    e.sceneObject().addComponent<Image>();
    int& count = clicks_.emplace_back(0);
    e.sceneObject().addComponent<Button>().onClick.addListener([&count] { ++count; });
    return count;
  }
  Input& input() { return Input::instance(); }
  // A deque because emplace_back leaves references to existing elements valid; a vector could
  // reallocate and leave earlier counters dangling in tests and click listeners.
  std::deque<int> clicks_;
  std::vector<std::string> warnings_;
  EngineLog::ListenerId logId_;
};

TEST_F(MultiTouchTest, TwoFingersPressAndClickTwoButtonsAtOnce) {
  int& left = button("Left", -300);
  int& right = button("Right", 300);
  // The centre is x = 540, so the buttons span 140 to 340 and 740 to 940; the later move to {850,
  // 970} stays on the right one.
  input().touchDown({240, 960}, 0);
  input().touchDown({840, 960}, 1);
  frames(1);
  ASSERT_EQ(input().touchCount(), 2);
  EXPECT_EQ(input().touch(1).fingerId, 1);
  EXPECT_EQ(input().touch(1).phase, Touch::Phase::Began);
  ASSERT_NE(EventSystem::current().pointer(1), nullptr);
  EXPECT_EQ(EventSystem::current().pointer(1)->pointerPress.get(),
            EventSystem::current().raycast({840, 960}));

  // Finger 1 moves, finger 0 holds still: phases and deltas per finger.
  input().touchMove({850, 970}, 1);
  frames(1);
  EXPECT_EQ(input().touch(0).phase, Touch::Phase::Stationary);
  EXPECT_EQ(input().touch(1).phase, Touch::Phase::Moved);
  EXPECT_EQ(input().touch(1).deltaPosition, (Vec2{10, 10}));

  // Lifting one finger clicks its button only; the other is still down.
  input().touchUp({850, 970}, 1);
  frames(1);
  EXPECT_EQ(right, 1);
  EXPECT_EQ(left, 0);
  input().touchUp({240, 960}, 0);
  frames(1);
  EXPECT_EQ(left, 1);
  frames(1);
  EXPECT_EQ(input().touchCount(), 0);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(MultiTouchTest, WithMultiTouchOffOnlyTheFirstFingerCounts) {
  runtime_.profile().screen.multiTouch = false;
  int& left = button("Left", -300);
  int& right = button("Right", 300);
  input().touchDown({240, 960}, 0);
  input().touchDown({840, 960}, 1);
  // This finger's press did not count, yet its lift must log nothing, as the last check requires.
  input().touchUp({840, 960}, 1);
  frames(1);
  EXPECT_EQ(input().touchCount(), 1);
  EXPECT_EQ(right, 0);
  // Once the first finger is up, another one counts again.
  input().touchUp({240, 960}, 0);
  // Lift and tap share one frame, so this tap counts only if events are handled in order.
  input().tap({840, 960}, 1);
  frames(1);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
  // The message is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
}

TEST_F(MultiTouchTest, BadTouchesAreDroppedWithALogLine) {
  int& target = button("Target", 0);
  struct Case {
    TouchEvent::Kind kind;
    const char* warning;
  };
  const Case cases[] = {
      {TouchEvent::Kind::Up, "touch input: finger 3 lifted but it is not down; ignored"},
      {TouchEvent::Kind::Move, "touch input: finger 3 moved but it is not down; ignored"},
  };
  for (const Case& c : cases) {
    warnings_.clear();
    if (c.kind == TouchEvent::Kind::Up)
      input().touchUp({540, 960}, 3);
    else
      input().touchMove({540, 960}, 3);
    frames(1);
    // Comparing the whole list also fails on a second warning.
    EXPECT_EQ(warnings_, std::vector<std::string>{c.warning});
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_EQ(EventSystem::current().pointer(3), nullptr);
  }
  // A touch that begins outside and ends inside does not click.
  input().touchDown({10, 10});
  input().touchMove({540, 960});
  input().touchUp({540, 960});
  frames(1);
  EXPECT_EQ(target, 0);
}

}  // namespace
}  // namespace morvane::engine::testing
