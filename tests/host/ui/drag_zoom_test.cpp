/*
 * Exercises the components that pan and zoom content with fingers. A test writes touches straight
 * into the shared Input and calls endOfFrame by hand once per simulated frame. The first such call
 * with two fingers inside the area records their distance, later calls scale by current distance
 * over recorded distance within the component's limits, and a call after the lift sets the record
 * back to -1. Pans are passed in as pointer events and are ignored while two fingers are down.
 */
#include "src/ui/drag_zoom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/ui/pointer_event_data.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Input;
using engine::TouchEvent;
using engine::UIElement;
using engine::Vec2;

// Fingers are placed on the input directly; the components' end-of-frame steps run by hand.
class DragZoomTest : public testing::UiListFixture {
 protected:
  // Input is one instance for the whole process, so touches left by one test would otherwise reach
  // the next.
  DragZoomTest() { Input::instance().clear(); }
  ~DragZoomTest() override { Input::instance().clear(); }

  static void fingers(Vec2 a, Vec2 b, TouchEvent::Kind kind) {
    Input::instance().apply({kind, 0, a}, 0);
    Input::instance().apply({kind, 1, b}, 0);
  }
  static void lift(Vec2 a, Vec2 b) {
    fingers(a, b, TouchEvent::Kind::Up);
    Input::instance().beginFrame();  // ended touches go
  }
  // A 1000 x 800 viewport with a 2000 x 1000 content at its bottom-left corner.
  BorderDragger& dragger(bool exceedable) {
    viewport_ = &element("View", {1000, 800});
    content_ = &element("Map", {2000, 1000}, &viewport_->sceneObject());
    content_->setAnchorMin({0, 0});
    content_->setAnchorMax({0, 0});
    content_->setPivot({0, 0});
    auto& d = content_->sceneObject().addComponent<BorderDragger>();
    d.Viewport = viewport_;
    d.Exceedable = exceedable;
    // Viewport and Exceedable are set first, because minScale and borderMax are worked out from
    // the viewport by the time this step returns.
    step(1);  // starts
    return d;
  }
  Vec2 viewCentre() const {
    const engine::Rect r = viewport_->worldRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
};

TEST_F(DragZoomTest, BorderDraggerKeepsAPanInsideTheViewport) {
  auto& d = dragger(false);
  // The larger of 1000 / 2000 and 800 / 1000, the smallest scale at which the content still covers
  // the viewport on both axes.
  EXPECT_FLOAT_EQ(d.minScale, 0.8f);
  // Viewport size minus content size: the lowest position at which the content's far edges still
  // reach the viewport's. The highest is 0.
  EXPECT_EQ(d.borderMax, (Vec2{-1000, -200}));
  EXPECT_TRUE(d.draggable);
  struct Case {
    Vec2 delta, expected;
  };
  // The drags add up from one case to the next: the third starts from the clamped (-1000, -200),
  // not from the -5300 asked for, and so ends at (-800, -100).
  const Case cases[] = {{{-300, -50}, {-300, -50}},
                        {{-5000, -5000}, {-1000, -200}},
                        {{200, 100}, {-800, -100}},
                        {{9000, 9000}, {0, 0}}};
  for (const Case& c : cases) {
    engine::PointerEventData e;
    e.delta = c.delta;
    d.onDrag(e);
    EXPECT_EQ(content_->anchoredPosition(), c.expected) << c.delta.x << "," << c.delta.y;
  }
  // A second finger down: a drag does not pan.
  fingers(viewCentre(), viewCentre() + Vec2{50, 0}, TouchEvent::Kind::Down);
  engine::PointerEventData e;
  // From x 0 a move of -100 lies within the borders, so the second finger alone is what holds the
  // content still.
  e.delta = {-100, 0};
  d.onDrag(e);
  EXPECT_EQ(content_->anchoredPosition(), (Vec2{0, 0}));
}

TEST_F(DragZoomTest, BorderDraggerPinchZoomsAboutTheMidpointAndStopsAtMaxScale) {
  auto& d = dragger(false);
  const Vec2 mid = viewCentre();
  Vec2 underFingers;
  ASSERT_TRUE(content_->worldPointToLocal(mid, underFingers));
  fingers(mid - Vec2{100, 0}, mid + Vec2{100, 0}, TouchEvent::Kind::Down);
  d.endOfFrame();  // records the start distance
  EXPECT_FLOAT_EQ(d.zoomStartDist, 200);
  // 220 / 200 is 1.1; 300 / 200 would be 1.5 and is held at the maximum of 1.3.
  const float expected[] = {1.1f, 1.3f, 1.3f};  // distances 220, 300, 400
  const float half[] = {110, 150, 200};
  for (int i = 0; i < 3; ++i) {
    fingers(mid - Vec2{half[i], 0}, mid + Vec2{half[i], 0}, TouchEvent::Kind::Move);
    d.endOfFrame();
    EXPECT_TRUE(d.manualScaling);
    EXPECT_NEAR(d.contentScale, expected[i], 1e-5) << "frame " << i;
    EXPECT_NEAR(content_->sceneObject().localScale.x, expected[i], 1e-5);
    // The content point that was under the fingers stays under them.
    const Vec2 now = content_->localPointToWorld(underFingers);
    EXPECT_NEAR(now.x, mid.x, 1e-2);
    EXPECT_NEAR(now.y, mid.y, 1e-2);
  }
  // Pinching in stops at the scale that fills the viewport.
  fingers(mid - Vec2{10, 0}, mid + Vec2{10, 0}, TouchEvent::Kind::Move);
  d.endOfFrame();
  EXPECT_FLOAT_EQ(d.contentScale, 0.8f);
  // The borders follow the scale: 1000 - 2000 * 0.8 = -600, and 800 - 1000 * 0.8 = 0, so there is
  // no vertical room left.
  EXPECT_EQ(d.borderMax, (Vec2{-600, 0}));
  lift(mid - Vec2{10, 0}, mid + Vec2{10, 0});
  d.endOfFrame();
  EXPECT_FALSE(d.manualScaling);
  EXPECT_EQ(d.zoomStartDist, -1);
}

TEST_F(DragZoomTest, ExceedableContentPinchedBelowTheFillingScaleSpringsBackWithinTenFrames) {
  auto& d = dragger(true);
  const Vec2 mid = viewCentre();
  fingers(mid - Vec2{100, 0}, mid + Vec2{100, 0}, TouchEvent::Kind::Down);
  for (int i = 0; i < 12; ++i) d.endOfFrame();  // past the start's spring-back window
  fingers(mid - Vec2{50, 0}, mid + Vec2{50, 0}, TouchEvent::Kind::Move);
  d.endOfFrame();
  // 100 / 200: an exceedable dragger may go below its 0.8 while the fingers are down.
  EXPECT_FLOAT_EQ(d.contentScale, 0.5f);
  lift(mid - Vec2{50, 0}, mid + Vec2{50, 0});
  std::vector<float> scales;
  for (int i = 0; i < 10; ++i) {
    d.endOfFrame();
    scales.push_back(d.contentScale);
  }
  // The scale has to rise on each frame and reach 0.8 only on the tenth, so neither an early
  // arrival nor a jump passes.
  for (std::size_t i = 1; i < scales.size(); ++i) EXPECT_GT(scales[i], scales[i - 1]);
  EXPECT_LT(scales[0], 0.8f);
  EXPECT_FLOAT_EQ(scales.back(), 0.8f);
  d.endOfFrame();
  EXPECT_FLOAT_EQ(d.contentScale, 0.8f);
}

TEST_F(DragZoomTest, TouchesOutsideTheViewportDoNotZoom) {
  auto& d = dragger(false);
  const Vec2 mid = viewCentre();
  // The viewport reaches 500 to each side of its centre, so the second finger is outside; one
  // finger inside is not enough to start a pinch.
  fingers(mid, mid + Vec2{2000, 0}, TouchEvent::Kind::Down);
  d.endOfFrame();
  fingers(mid, mid + Vec2{3000, 0}, TouchEvent::Kind::Move);
  d.endOfFrame();
  EXPECT_EQ(d.zoomStartDist, -1);
  EXPECT_FLOAT_EQ(d.contentScale, 1);
}

TEST_F(DragZoomTest, ZoomerScalesAboutTheMidpointBetweenItsLimitsAndTellsTheScripts) {
  auto& area = element("TouchArea", {1000, 1000});
  auto& picture = element("Picture", {400, 300}, &area.sceneObject());
  auto& z = area.sceneObject().addComponent<Zoomer>();
  z.contentRect = &picture;
  int syncs = 0;
  z.SetSyncFunc([&] { ++syncs; });
  const engine::Rect r = area.worldRect();
  const Vec2 mid{r.x + 550, r.y + 520};  // off the picture's centre
  // The point under the fingers as a share of the picture (the pivot moves there).
  Vec2 local;
  ASSERT_TRUE(picture.worldPointToLocal(mid, local));
  // The rectangle is measured from the pivot, so its corner is subtracted: the point lies 50 right
  // of the centre, (200 + 50) / 400 = 0.625 across.
  const Vec2 share{(local.x - picture.rect().x) / 400, (local.y - picture.rect().y) / 300};
  fingers(mid - Vec2{50, 0}, mid + Vec2{50, 0}, TouchEvent::Kind::Down);
  z.endOfFrame();
  EXPECT_FLOAT_EQ(z.startDist, 100);
  EXPECT_EQ(syncs, 0);
  const float halves[] = {100, 200, 250};  // distances 200, 400, 500
  const float expected[] = {2, 4, 4};
  for (int i = 0; i < 3; ++i) {
    fingers(mid - Vec2{halves[i], 0}, mid + Vec2{halves[i], 0}, TouchEvent::Kind::Move);
    z.endOfFrame();
    EXPECT_FLOAT_EQ(picture.sceneObject().localScale.x, expected[i]);
    EXPECT_NEAR(picture.pivot().x, share.x, 1e-5);
    // The point is rebuilt from the share because moving the pivot shifts rect(), which makes the
    // earlier local coordinates stale.
    const Vec2 now = picture.localPointToWorld(
        {picture.rect().x + share.x * 400, picture.rect().y + share.y * 300});
    EXPECT_NEAR(now.x, mid.x, 1e-2);
    EXPECT_NEAR(now.y, mid.y, 1e-2);
  }
  EXPECT_EQ(syncs, 3);  // every frame of the pinch
  fingers(mid - Vec2{10, 0}, mid + Vec2{10, 0}, TouchEvent::Kind::Move);
  z.endOfFrame();
  EXPECT_FLOAT_EQ(picture.sceneObject().localScale.x, 1);  // MIN_SCALE
  lift(mid - Vec2{10, 0}, mid + Vec2{10, 0});
  z.endOfFrame();
  EXPECT_EQ(z.startDist, -1);
}

TEST_F(DragZoomTest, ScaleLimitsInTheWrongOrderAreLoggedAndDoNotFail) {
  std::vector<std::string> logged;
  const auto listener = engine::EngineLog::instance().addListener(
      [&](std::string_view m, std::string_view, engine::LogLevel) { logged.emplace_back(m); });
  auto& area = element("TouchArea", {1000, 1000});
  auto& picture = element("Picture", {400, 300}, &area.sceneObject());
  auto& z = area.sceneObject().addComponent<Zoomer>();
  z.contentRect = &picture;
  z.MIN_SCALE = 3;
  z.MAX_SCALE = 2;
  const engine::Rect r = area.worldRect();
  const Vec2 mid{r.x + 500, r.y + 500};
  fingers(mid - Vec2{50, 0}, mid + Vec2{50, 0}, TouchEvent::Kind::Down);
  z.endOfFrame();
  // Two frames are needed to show that the warning does not repeat. 120 / 100 = 1.2 is below both
  // limits, and the scale ends at 2, the smaller one.
  for (int i = 0; i < 2; ++i) {
    fingers(mid - Vec2{60, 0}, mid + Vec2{60, 0}, TouchEvent::Kind::Move);
    z.endOfFrame();
  }
  // The listener writes to a local vector, so it has to be gone before the test returns.
  engine::EngineLog::instance().removeListener(listener);
  EXPECT_FLOAT_EQ(picture.sceneObject().localScale.x, 2);
  int warnings = 0;
  for (const auto& line : logged)
    if (line.find("scale limits in the wrong order") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);  // once, naming the object
}

TEST_F(DragZoomTest, ZoomScrollRectDoesNotScrollWithTwoFingersDown) {
  viewportAndContent({400, 400}, {1200, 1200});
  auto& s = viewport_->sceneObject().addComponent<ZoomScrollRect>();
  s.viewport = viewport_;
  s.content = content_;
  s.inertia = false;
  const Vec2 mid = viewCentre();
  auto dragBy = [&](Vec2 by) {
    engine::PointerEventData e;
    e.position = mid;
    s.onBeginDrag(e);
    e.position = mid + by;
    s.onDrag(e);
    s.onEndDrag(e);
  };
  fingers(mid, mid + Vec2{30, 0}, TouchEvent::Kind::Down);
  dragBy({-100, 0});
  EXPECT_EQ(content_->anchoredPosition(), (Vec2{0, 0}));
  lift(mid, mid + Vec2{30, 0});
  // The same drag with a single finger does scroll, which shows that the second finger was what
  // stopped it.
  Input::instance().apply({TouchEvent::Kind::Down, 0, mid}, 0);
  dragBy({-100, 0});
  EXPECT_FLOAT_EQ(content_->anchoredPosition().x, -100);
}

}  // namespace
}  // namespace morvane
