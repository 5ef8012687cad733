/*
 * Checks LiteScroll, its LiteScrollBetter variant and the attached LiteScrollSlider against
 * positions worked out by hand. Each test builds a viewport and content, plays a press, drags and
 * a release straight into the handlers, then advances time by calling stepFrame and endOfFrame
 * itself. Nothing eases or refreshes between those calls, so the number of calls is part of each
 * expected value. Results are read both as a normalised position and as the content's anchored
 * position, which must agree.
 */
#include "src/ui/lite_scroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/ui/pointer_event_data.h"
#include "src/ui/lite_scroll_slider.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::PointerEventData;
using engine::Vec2;

// Records the end-of-frame item updates with their flags.
template <class Base>
class Recording : public Base {
 public:
  std::vector<std::string> updates;
  // Writes one letter per flag in the order init, force, onlyPos, with a dash for false, so "-f-"
  // is a forced full update. The base version is not called, so only the request is recorded.
  void UpdateItemPos(bool init, bool force, bool onlyPos) override {
    updates.push_back(std::string(init ? "i" : "-") + (force ? "f" : "-") + (onlyPos ? "o" : "-"));
  }
};

class LiteScrollTest : public testing::UiListFixture {
 protected:
  LiteScrollTest() {
    // Input is one instance for the whole process, so touches left by an earlier test would carry
    // over.
    engine::Input::instance().clear();
    // Drag speeds divide by the frame's duration.
    runtime_.time().deltaTime = kFrame;
  }
  // T lets a test put a recording subclass in place of the plain view. Each call makes a new
  // viewport and content, and viewport_ and content_ then point to the newest pair.
  template <class T = LiteScroll>
  T& scroll(bool vertical, Vec2 viewportSize, Vec2 contentSize) {
    viewportAndContent(viewportSize, contentSize);
    auto& s = viewport_->sceneObject().addComponent<T>();
    s.viewport = viewport_;
    s.content = content_;
    s.vertical = vertical;
    // Init measures the sizes along the chosen axis, so viewport, content and vertical have to be
    // set before it.
    s.Init();
    return s;
  }
  static PointerEventData moved(Vec2 delta) {
    PointerEventData e;
    e.delta = delta;
    return e;
  }
  // Leaves the finger down: a test that needs the release calls release() itself, which allows
  // checks while the view is still held.
  void drag(LiteScroll& s, std::initializer_list<Vec2> steps) {
    PointerEventData press;
    s.onInitializePotentialDrag(press);
    for (Vec2 d : steps) {
      auto e = moved(d);
      s.onDrag(e);
    }
  }
  void release(LiteScroll& s) {
    PointerEventData e;
    s.onEndDrag(e);
  }
};

TEST_F(LiteScrollTest, InitMeasuresTheScrollAxisAndAShortContentDoesNotMove) {
  struct Case {
    bool vertical;
    Vec2 viewport, content, area;
    bool needScroll;
  };
  // The area is content minus viewport on the scroll axis and 0 on the other: 1600 - 400 = 1200. A
  // shorter content gives a negative area (300 - 500 = -200), and only an area above 0 needs
  // scrolling.
  const Case cases[] = {
      {false, {400, 300}, {1600, 300}, {1200, 0}, true},
      {true, {400, 500}, {400, 1000}, {0, 500}, true},
      {true, {400, 500}, {400, 300}, {0, -200}, false},
      {false, {400, 300}, {400, 300}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    auto& s = scroll(c.vertical, c.viewport, c.content);
    EXPECT_EQ(s.normalizedArea, c.area) << c.content.x << "x" << c.content.y;
    EXPECT_EQ(s.needScroll, c.needScroll);
    if (!c.needScroll) {
      // The step is diagonal, so the same drag tries to move both the vertical and the horizontal
      // case.
      drag(s, {{-80, -80}});
      release(s);
      s.stepFrame(kFrame);
      EXPECT_EQ(content_->anchoredPosition(), (Vec2{0, 0}));
      EXPECT_FALSE(s.decelerating);
    }
  }
}

TEST_F(LiteScrollTest, ResistancePastTheEndsOnlyWhileHeld) {
  // c = a + (b - a) / (over * 20 + 1), over the distance past the end.
  struct Case {
    float from, to;
    bool held;
    float applied;
  };
  // First row: 0.1 past the end gives a divisor of 0.1 * 20 + 1 = 3, so a third of the step is
  // applied. The third row stays inside the ends and the fourth is not held, so both take the full
  // step.
  const Case cases[] = {
      {0, -0.1f, true, -0.1f / 3}, {1, 1.2f, true, 1 + 0.2f / 5},  {0.5f, 0.6f, true, 0.6f},
      {0, -0.1f, false, -0.1f},    {1, 1.5f, true, 1 + 0.5f / 11},
  };
  auto& s = scroll(false, {400, 300}, {1600, 300});
  for (const Case& c : cases) {
    // One view serves all the cases, so the hold is cleared first; otherwise resistance could
    // alter the starting position.
    s.holding = false;
    s.exceeding = false;
    s.setNormalizedPosition({c.from, 0});
    s.holding = c.held;
    s.setNormalizedPosition({c.to, 0});
    EXPECT_NEAR(s.normalizedPosition().x, c.applied, 1e-6) << c.from << " -> " << c.to;
    EXPECT_NEAR(content_->anchoredPosition().x, -1200 * c.applied, 1e-3);
  }
}

TEST_F(LiteScrollTest, HorizontalDragPastTheLeftEndIsResistedAVerticalStepIsNot) {
  auto& h = scroll(false, {400, 300}, {1600, 300});
  drag(h, {{120, 0}});  // 0.1 past the left end
  EXPECT_NEAR(h.normalizedPosition().x, -0.1f / 3, 1e-6);
  EXPECT_TRUE(h.exceeding);

  auto& v = scroll(true, {400, 500}, {400, 1000});
  // On the vertical axis 1 is the top, so a downward step of 50 over the area of 500 raises the
  // position from 1 to 1.1.
  v.setNormalizedPosition({0, 1});
  drag(v, {{0, -50}});  // 0.1 past the top
  EXPECT_NEAR(v.normalizedPosition().y, 1.1f, 1e-6);
  EXPECT_NEAR(content_->anchoredPosition().y, -50, 1e-3);
}

TEST_F(LiteScrollTest, ReleaseStartsInertiaThatSlowsFrameByFrame) {
  auto& s = scroll(false, {400, 300}, {1600, 300});
  drag(s, {{-60, 0}});  // 3000 units/s
  EXPECT_NEAR(s.normalizedPosition().x, 0.05f, 1e-6);
  release(s);
  ASSERT_TRUE(s.decelerating);
  EXPECT_NEAR(s.lastSpeed.x, 0.2f * 3000 / 1200, 1e-5);  // 0.5 normalised units/s
  // ratio = (1 / grow - 1 / 3) / 2 with grow = 0.5 + 0.02 k; x += ratio * 0.5 * 0.02.
  const float expected[] = {0.0579487f, 0.0655413f, 0.0728032f};
  // First frame: grow is 0.52, the ratio is (1.9231 - 0.3333) / 2 = 0.7949, and 0.05 + 0.7949 *
  // 0.5 * 0.02 = 0.0579.
  for (float x : expected) {
    s.stepFrame(kFrame);
    EXPECT_NEAR(s.normalizedPosition().x, x, 2e-6);
  }
  // The speed falls below 0.01 once grow passes 2.6786: frame 109.
  for (int frame = 4; frame <= 108; ++frame) s.stepFrame(kFrame);
  // At frame 108 grow is 2.66 and the speed about 0.0107, still above the limit; at frame 109 it
  // is about 0.00995.
  EXPECT_TRUE(s.decelerating);
  s.stepFrame(kFrame);
  EXPECT_FALSE(s.decelerating);
  const float rest = s.normalizedPosition().x;
  // Adding up all the frames gives roughly 0.28, so the bounds are loose on purpose and only catch
  // a wrong order of size.
  EXPECT_GT(rest, 0.2f);
  EXPECT_LT(rest, 0.35f);
  s.stepFrame(kFrame);
  EXPECT_EQ(s.normalizedPosition().x, rest);
}

TEST_F(LiteScrollTest, ASlowReleaseStartsNoInertia) {
  auto& s = scroll(false, {400, 300}, {1600, 300});
  s.decelerationSpeedThreshold = 0.5f;  // the release above scales to exactly 0.5
  drag(s, {{-60, 0}});
  release(s);
  // A speed equal to the threshold counts as slow, and the stored speed is cleared as well.
  EXPECT_FALSE(s.decelerating);
  EXPECT_EQ(s.lastSpeed, (Vec2{0, 0}));
}

TEST_F(LiteScrollTest, PullPastTheTopArmsUpFiresHintOnceThenReleaseAndScrollsBack) {
  struct Case {
    float pull;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {50, {"hint", "release"}},  // 50 past the top is beyond the 40-unit threshold
      {30, {}},
  };
  for (const Case& c : cases) {
    auto& s = scroll(true, {400, 500}, {400, 1000});
    std::vector<std::string> events;
    s.upLeftHintAction = [&] { events.push_back("hint"); };
    s.upLeftReleaseAction = [&] { events.push_back("release"); };
    // A hint from the opposite end lands in the same list, so it would break the comparison below.
    s.downRightHintAction = [&] { events.push_back("wrong hint"); };
    s.setNormalizedPosition({0, 1});
    drag(s, {{0, -c.pull}});
    // Two frames pass while the pull is held, so a hint repeated on each frame would show up
    // twice.
    s.stepFrame(kFrame);
    s.stepFrame(kFrame);
    EXPECT_EQ(s.releaseState == LiteScroll::ReleaseState::Up, !c.events.empty());
    release(s);
    EXPECT_EQ(events, c.events) << c.pull;
    // Both pulls end past the top, so the view scrolls back whether or not the threshold was
    // reached.
    EXPECT_TRUE(s.m_bscrollTargeting);
    // Back to 1 over 0.2 s with 1 - (1 - t)^3: half way (t = 0.5) gives 7/8 of the way.
    const float from = 1 + c.pull / 500;
    for (int i = 0; i < 5; ++i) s.stepFrame(kFrame);
    EXPECT_NEAR(s.normalizedPosition().y, from + (1 - from) * 0.875f, 1e-5);
    // Eleven frames make 0.22 s, past the 0.2 s of the scroll, so the end is reached despite
    // rounding and the position is exactly 1.
    for (int i = 0; i < 6; ++i) s.stepFrame(kFrame);
    EXPECT_EQ(s.normalizedPosition().y, 1);
    EXPECT_FALSE(s.m_bscrollTargeting);
  }
}

TEST_F(LiteScrollTest, TimedScrollEasesOutAndAnInstantOneUpdatesItemsWithItsFlag) {
  auto& s = scroll<Recording<LiteScroll>>(false, {400, 300}, {1600, 300});
  s.ScrollToPosition({0.5f, 0}, 0.1f);
  const float expected[] = {0.244f, 0.392f, 0.468f, 0.496f};  // 0.5 * (1 - (1 - t)^3)
  for (float x : expected) {
    s.stepFrame(kFrame);
    EXPECT_NEAR(s.normalizedPosition().x, x, 1e-5);
  }
  s.stepFrame(kFrame);
  s.stepFrame(kFrame);
  EXPECT_EQ(s.normalizedPosition().x, 0.5f);
  EXPECT_NEAR(content_->anchoredPosition().x, -600, 1e-3);
  // A timed scroll moves the content in stepFrame, but items are updated in endOfFrame, which has
  // not been called here.
  EXPECT_TRUE(s.updates.empty());

  // With no duration the jump and the item update both happen inside the call, and the last
  // argument becomes the force flag.
  s.ScrollToPosition({0.25f, 0}, 0, true);
  EXPECT_EQ(s.normalizedPosition().x, 0.25f);
  EXPECT_NEAR(content_->anchoredPosition().x, -300, 1e-3);
  EXPECT_EQ(s.updates, (std::vector<std::string>{"-f-"}));
}

TEST_F(LiteScrollTest, EndOfFrameUpdatesItemsOnlyAfterAChangeWithEachViewsForceFlag) {
  auto& plain = scroll<Recording<LiteScroll>>(true, {400, 500}, {400, 1000});
  plain.setNormalizedPosition({0, 0.5f});
  plain.endOfFrame();
  plain.endOfFrame();
  // The second endOfFrame finds no change since the first, so there is a single entry.
  EXPECT_EQ(plain.updates, (std::vector<std::string>{"---"}));

  auto& better = scroll<Recording<LiteScrollBetter>>(true, {400, 500}, {400, 1000});
  better.setNormalizedPosition({0, 0.5f});
  better.endOfFrame();
  EXPECT_EQ(better.updates, (std::vector<std::string>{"-f-"}));
}

TEST_F(LiteScrollTest, ManualMoveEasesBackWithinTheEnds) {
  auto& s = scroll(false, {400, 300}, {1600, 300});
  s.moveScrollManually({240, 0});  // to -0.2, not held: no resistance
  EXPECT_NEAR(s.normalizedPosition().x, -0.2f, 1e-6);
  // 0.22 s of frames, enough for the move back to the left end to finish.
  for (int i = 0; i < 11; ++i) s.stepFrame(kFrame);
  EXPECT_EQ(s.normalizedPosition().x, 0);
}

TEST_F(LiteScrollTest, ScrollBarSizesItsThumbFollowsTheViewAndMovesIt) {
  auto& s = scroll(true, {400, 250}, {400, 1000});
  auto& track = element("Track", {20, 300});
  auto& thumb = element("Thumb", {20, 10}, &track.sceneObject());
  auto& bar = track.sceneObject().addComponent<LiteScrollSlider>();
  bar.slidingArea = &track;
  bar.slidingBar = &thumb;
  s.sliderBar = &bar;
  // The Init inside scroll() ran before the bar was attached, so a second one is needed to size
  // it.
  s.Init();
  const float scale = 250.0f / 1001;
  // Thumb and travel share the track: 250 / 1001 and 751 / 1001 of 300 are about 74.9 and 225.1,
  // together the full 300.
  const float travel = (1000.0f - 250 + 1) / 1001 * 300;
  EXPECT_FLOAT_EQ(bar.baseBarScale, scale);
  EXPECT_TRUE(bar.needSliding);
  EXPECT_NEAR(thumb.size().y, 300 * scale, 1e-3);
  EXPECT_NEAR(bar.normalizedArea.y, travel, 1e-3);

  s.setNormalizedPosition({0, 0.5f});
  s.endOfFrame();
  // The thumb hangs from the top, so position 1 is offset 0 and position 0.5 is half the travel
  // downwards.
  EXPECT_NEAR(thumb.anchoredPosition().y, -0.5f * travel, 1e-3);
  // Pulled 0.1 past the top: the thumb shrinks by a tenth and sits at the top.
  s.setNormalizedPosition({0, 1.1f});
  s.endOfFrame();
  EXPECT_NEAR(thumb.size().y, 0.9f * 300 * scale, 1e-3);
  EXPECT_NEAR(thumb.anchoredPosition().y, 0, 1e-4);

  s.setNormalizedPosition({0, 1});
  s.endOfFrame();
  PointerEventData press;
  bar.onInitializePotentialDrag(press);
  auto step = moved({0, -50});
  bar.onDrag(step);
  // Here the bar drives the view: 50 down out of about 225.1 of travel takes the position from 1
  // to about 0.778.
  EXPECT_NEAR(s.normalizedPosition().y, -50 / bar.normalizedArea.y + 1, 1e-5);

  // A content of 200 fits in the 250 viewport, so attaching the same bar turns sliding off and
  // hides the track.
  auto& fits = scroll(true, {400, 250}, {400, 200});
  fits.sliderBar = &bar;
  fits.Init();
  EXPECT_FALSE(bar.needSliding);
  EXPECT_FALSE(track.sceneObject().activeSelf());
}

}  // namespace
}  // namespace morvane
