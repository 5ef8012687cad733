/*
 * Checks the helpers that size, scale, place or hide objects according to their surroundings:
 * children, text, a parent, a target or other controls. The tests build a small tree, set the
 * component up and then either run fixture frames or call the component's own Flush or step.
 * Results depend on order and on the number of frames, because changed sizes are picked up only by
 * a later measurement.
 */
#include "src/ui/layout_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/ui/text.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::UIElement;
using engine::Vec2;

class LayoutHelpersTest : public testing::UiListFixture {};

TEST_F(LayoutHelpersTest, PreferredLayoutGrowsToItsChildrenAndShrinksOnlyWhenReducing) {
  for (bool reduce : {false, true}) {
    auto& box = element(reduce ? "Reducing" : "Growing", {100, 50});
    auto& a = element("A", {40, 10}, &box.sceneObject());
    auto& b = element("B", {60, 10}, &box.sceneObject());
    auto& layout = box.sceneObject().addComponent<EnPreferredLayout>();
    layout.is_reduce = reduce;
    layout.left = layout.right = 10;
    layout.spacing = 5;
    layout.AddElt(&a);
    layout.AddElt(&b);
    layout.AddElt(&a);  // listed once
    ASSERT_EQ(layout.childElts.size(), 2u);
    layout.Flush(true);
    EXPECT_FLOAT_EQ(box.size().x, 125);  // 10 + 40 + 5 + 60 + 10
    EXPECT_FLOAT_EQ(box.size().y, 50);   // the other axis is not measured
    // The same sum is now 10 + 20 + 5 + 20 + 10 = 65. A reducing layout takes it; a growing one
    // keeps 125.
    a.setSizeDelta({20, 10});
    b.setSizeDelta({20, 10});
    // Clears setted, which starts a new round of three measurements.
    layout.SetDirty();
    EXPECT_FALSE(layout.setted);
    step(3);  // measures each frame until three measurements have been made
    EXPECT_TRUE(layout.setted);
    EXPECT_EQ(layout.dirtyCount, 3);
    EXPECT_FLOAT_EQ(box.size().x, reduce ? 65 : 125) << "reduce " << reduce;
  }
}

TEST_F(LayoutHelpersTest, PreferredLayoutCountsGapsOfInactiveChildrenAndScalesMeasuredSizes) {
  auto& box = element("Column", {100, 100});
  auto& a = element("A", {10, 70}, &box.sceneObject());
  auto& hidden = element("Hidden", {10, 500}, &box.sceneObject());
  hidden.sceneObject().setActive(false);
  // Sizes are measured after the child's own scale, so 70 high counts as 140. The hidden child
  // adds its gap of 8 but not its 500.
  a.sceneObject().localScale = {1, 2, 1};
  auto& layout = box.sceneObject().addComponent<EnPreferredLayout>();
  layout.layoutType = 1;
  layout.spacing = 8;
  layout.upper = 1;
  layout.lower = 1;
  layout.AddElt(&a);
  layout.AddElt(&hidden);
  layout.Flush(true);
  EXPECT_FLOAT_EQ(box.size().y, 1 + 140 + 8 + 1);
  // Removing the child removes its gap as well: 1 + 140 + 1 = 142.
  layout.RemoveElt(&hidden);
  layout.SetDirty();
  layout.Flush(true);
  // Restarted from the initial 100 high: 142 is above it, so it applies.
  EXPECT_FLOAT_EQ(box.size().y, 142);
}

TEST_F(LayoutHelpersTest, TextPlacementKeepsTheChosenEdge) {
  for (float placement : {0.0f, 0.5f, 1.0f}) {
    auto& e = element("Label", {100, 40});
    auto& text = e.sceneObject().addComponent<engine::Text>();
    text.text = "a rather long label that needs room";
    text.fontSize = 24;
    const float preferred = text.preferredWidth();
    // Without real growth the three placements would give the same result and the test would show
    // nothing.
    ASSERT_GT(preferred, 100);
    const float leftBefore = e.worldRect().x, rightBefore = e.worldRect().xMax();
    auto& fitter = e.sceneObject().addComponent<TextPlacementFitter>();
    fitter.m_PlacementSetting = {placement, 0.5f};
    step(1);
    EXPECT_FLOAT_EQ(e.size().x, preferred);
    // The label is centred on its position, so growth spreads to both sides and the shift makes up
    // for it. With a growth of 40 the shifts are +20, 0 and -20, keeping the left edge, the centre
    // or the right edge.
    EXPECT_FLOAT_EQ(e.anchoredPosition().x, (0.5f - placement) * (preferred - 100));
    if (placement == 0) {
      EXPECT_NEAR(e.worldRect().x, leftBefore, 1e-3);
    }
    if (placement == 1) {
      EXPECT_NEAR(e.worldRect().xMax(), rightBefore, 1e-3);
    }
    e.sceneObject().destroy();
    step(1);
  }
}

TEST_F(LayoutHelpersTest, RectRatioFitterScalesByTheParentRatio) {
  struct Case {
    Vec2 parent;
    bool expand;
    float scale;
  };
  // The design size is 1334 x 750. A parent of 1334 x 1000 gives ratios of 1 and 1.333: expand
  // takes the larger, otherwise the smaller is used.
  const Case cases[] = {{{2668, 1500}, true, 2},
                        {{1334, 1000}, true, 1000.0f / 750},
                        {{1334, 1000}, false, 1},
                        {{0, 0}, true, 0}};  // a parent of no size scales to nothing, no failure
  for (const Case& c : cases) {
    auto& parent = element("Parent", c.parent);
    auto& self = element("Design", {10, 10}, &parent.sceneObject());
    auto& attached = element("Attached", {10, 10});
    auto& fitter = self.sceneObject().addComponent<RectRatioFitter>();
    fitter.expand = c.expand;
    fitter.AttachedNodes.emplace_back(&attached);
    step(1);
    EXPECT_EQ(self.size(), (Vec2{1334, 750}));
    EXPECT_EQ(self.pivot(), (Vec2{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(self.sceneObject().localScale.x, c.scale) << c.parent.x << "x" << c.parent.y;
    EXPECT_FLOAT_EQ(attached.sceneObject().localScale.y, c.scale);
    parent.sceneObject().destroy();
    attached.sceneObject().destroy();
    step(1);
  }
}

TEST_F(LayoutHelpersTest, FollowingPullsHarderTheLongerTheGapPersistsAndSnapsWhenClose) {
  auto& target = runtime_.scene().create("Target");
  auto& follower = runtime_.scene().create("Follower");
  auto& f = follower.addComponent<Following>();
  f.step(0.5f);  // no target: nothing happens
  EXPECT_EQ(follower.localPosition, (engine::Vec3{0, 0, 0}));
  f.target = &target;
  target.localPosition = {100, 0, 0};
  f.lerpRate = 1;
  // The pull is lerpRate times the time gathered so far. The half second stepped without a target
  // must not count, or this would be 0.75 of the way.
  f.step(0.25f);  // timer 0.25: a quarter of the way
  EXPECT_FLOAT_EQ(follower.localPosition.x, 25);
  f.step(0.25f);  // timer 0.5: half of the remaining 75
  EXPECT_FLOAT_EQ(follower.localPosition.x, 62.5f);
  f.step(1);  // clamped to the whole way
  EXPECT_FLOAT_EQ(follower.localPosition.x, 100);
  f.step(0.1f);
  EXPECT_EQ(f.timer, 0);  // within 0.01: snapped, timer reset
}

TEST_F(LayoutHelpersTest, IndependentControlShowsOnlyTheNewestStarted) {
  auto& a = runtime_.scene().create("A");
  auto& b = runtime_.scene().create("B");
  auto& c = runtime_.scene().create("C");
  for (auto* o : {&a, &b, &c}) {
    o->addComponent<IndependentControl>();
    // A frame for each one makes them start in the order A, B, C.
    step(1);
  }
  EXPECT_FALSE(a.activeSelf());
  EXPECT_FALSE(b.activeSelf());
  EXPECT_TRUE(c.activeSelf());
  c.destroy();
  step(1);
  EXPECT_FALSE(a.activeSelf());
  // Losing the newest brings back the one started just before it, and no older one.
  EXPECT_TRUE(b.activeSelf());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST_F(LayoutHelpersTest, DeviceOrientationLogsWhenAddedAndWhenItsRectangleTurns) {
  std::vector<std::string> logged;
  const auto listener = engine::EngineLog::instance().addListener(
      [&](std::string_view m, std::string_view, engine::LogLevel) { logged.emplace_back(m); });
  auto& e = element("Screen", {1080, 1920});
  e.sceneObject().addComponent<UIDeviceOrientation>();
  step(2);
  // The orientation is changed before the rectangle, since the message that the turned rectangle
  // triggers reports it.
  runtime_.profile().screen.orientation = "LandscapeLeft";
  e.setSizeDelta({1920, 1080});
  step(2);
  engine::EngineLog::instance().removeListener(listener);
  // The whole list is compared, so the size change may log only once and the first layout must log
  // no turn.
  const std::vector<std::string> expected = {"Add UIDeviceOrientation",
                                             "Device Oriented toLandscapeLeft Input LandscapeLeft"};
  EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace morvane
