#include <gtest/gtest.h>

#include "engine/ui/canvas_scaler.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

class LayoutTest : public UITest {};

void expectNear(Vec2 a, Vec2 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3) << what;
}

TEST_F(LayoutTest, AnchorsPivotAndOffsetsPlaceTheRectangle) {
  // Parent 400 x 200 centred on the screen (its pivot at 540, 960).
  UIElement& parent = element("Parent", {400, 200});
  struct Case {
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
    Rect rect;            // own rectangle about the pivot
    Vec2 worldMin;        // world lower-left corner
    Vec2 offMin, offMax;  // offsets from the anchor box corners
  };
  const Case cases[] = {
      {"centred",
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {100, 50},
       {-50, -25, 100, 50},
       {490, 935},
       {-50, -25},
       {50, 25}},
      {"bottom-left corner, pivot at its own corner",
       {0, 0},
       {0, 0},
       {0, 0},
       {10, 20},
       {100, 50},
       {0, 0, 100, 50},
       {350, 880},
       {10, 20},
       {110, 70}},
      {"top-right, pivot top-right",
       {1, 1},
       {1, 1},
       {1, 1},
       {-10, -10},
       {50, 40},
       {-50, -40, 50, 40},
       {680, 1010},
       {-60, -50},
       {-10, -10}},
      {"stretched less 20 each side",
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0, 0},
       {-40, -40},
       {-180, -80, 360, 160},
       {360, 880},
       {20, 20},
       {-20, -20}},
      {"stretched horizontally along the top",
       {0, 1},
       {1, 1},
       {0.5f, 1},
       {0, -5},
       {0, 30},
       {-200, -30, 400, 30},
       {340, 1025},
       {0, -35},
       {0, -5}},
  };
  for (const Case& c : cases) {
    UIElement& e = element(c.name, {}, {}, &parent.sceneObject());
    e.setAnchorMin(c.anchorMin);
    e.setAnchorMax(c.anchorMax);
    e.setPivot(c.pivot);
    e.setSizeDelta(c.sizeDelta);
    e.setAnchoredPosition(c.anchored);
    EXPECT_EQ(e.rect(), c.rect) << c.name;
    const Rect w = e.worldRect();
    expectNear({w.x, w.y}, c.worldMin, c.name);
    expectNear(e.offsetMin(), c.offMin, c.name);
    expectNear(e.offsetMax(), c.offMax, c.name);
    // Offsets written back give the same layout.
    UIElement& copy = element("copy", {}, {}, &parent.sceneObject());
    copy.setAnchorMin(c.anchorMin);
    copy.setAnchorMax(c.anchorMax);
    copy.setPivot(c.pivot);
    copy.setOffsetMin(c.offMin);
    copy.setOffsetMax(c.offMax);
    EXPECT_EQ(copy.rect(), c.rect) << c.name;
    expectNear(copy.anchoredPosition(), c.anchored, c.name);
  }
}

TEST_F(LayoutTest, ResizingAParentMovesAndStretchesAnchoredChildren) {
  UIElement& parent = element("Parent", {400, 200});
  UIElement& stretched = element("Fill", {-20, -20}, {}, &parent.sceneObject());
  stretched.setAnchorMin({0, 0});
  stretched.setAnchorMax({1, 1});
  UIElement& corner = element("Corner", {40, 40}, {-5, -5}, &parent.sceneObject());
  corner.setAnchorMin({1, 1});
  corner.setAnchorMax({1, 1});
  corner.setPivot({1, 1});
  UIElement& grandchild = element("Dot", {10, 10}, {}, &corner.sceneObject());

  EXPECT_FLOAT_EQ(corner.sceneObject().localPosition.x, 195);
  parent.setSizeDelta({800, 600});
  // The scene objects' positions follow at once, not only the computed rectangles.
  EXPECT_FLOAT_EQ(corner.sceneObject().localPosition.x, 395);
  EXPECT_FLOAT_EQ(corner.sceneObject().localPosition.y, 295);
  expectNear(corner.anchoredPosition(), {-5, -5}, "anchored kept");
  EXPECT_EQ(stretched.rect(), (Rect{-390, -290, 780, 580}));
  const Rect dot = grandchild.worldRect();
  expectNear({dot.x, dot.y}, {540 + 395 - 20 - 5, 960 + 295 - 20 - 5}, "grandchild follows");

  // Writing the scene object's position moves the anchored position, and back.
  corner.sceneObject().localPosition.x = 300;
  expectNear(corner.anchoredPosition(), {-100, -5}, "local position written");
  corner.setAnchoredPosition({0, 0});
  EXPECT_FLOAT_EQ(corner.sceneObject().localPosition.x, 400);

  // Scale of an ancestor applies to world corners; world corners run bottom-left, top-left,
  // top-right, bottom-right.
  parent.sceneObject().localScale = {2, 2, 1};
  const auto c = corner.worldCorners();
  expectNear(c[0], {540 + 2 * 360, 960 + 2 * 260}, "bottom-left");
  expectNear(c[2], {540 + 2 * 400, 960 + 2 * 300}, "top-right");
}

// Moving an element lays it out against the parent it has now: a new parent, a parent whose
// element is being destroyed (the next element on it, here none), and one given an element again.
TEST_F(LayoutTest, MovingAnElementFollowsItsCurrentParentsRectangle) {
  UIElement& wide = element("Wide", {400, 200});
  UIElement& narrow = element("Narrow", {100, 100});
  UIElement& child = element("Child", {10, 10}, {}, &wide.sceneObject());
  child.setAnchorMin({1, 1});
  child.setAnchorMax({1, 1});
  child.setAnchoredPosition({0, 0});
  EXPECT_FLOAT_EQ(child.sceneObject().localPosition.x, 200);

  SceneObject& narrowObject = narrow.sceneObject();
  child.sceneObject().setParent(&narrowObject);
  child.setAnchoredPosition({0, 0});
  EXPECT_FLOAT_EQ(child.sceneObject().localPosition.x, 50);

  narrow.destroy();
  child.setAnchoredPosition({0, 0});
  EXPECT_FLOAT_EQ(child.sceneObject().localPosition.x, 0) << "an element pending destruction";
  frames(1);
  auto& again = narrowObject.addComponent<UIElement>();
  again.setSizeDelta({60, 60});
  child.setAnchoredPosition({0, 0});
  EXPECT_FLOAT_EQ(child.sceneObject().localPosition.x, 30);
}

TEST_F(LayoutTest, ScreenPointsMapIntoRectanglesThroughTheScaleFactor) {
  auto& scaler = canvasObject_->addComponent<CanvasScaler>();
  scaler.uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler.referenceResolution = {540, 960};
  scaler.apply();
  EXPECT_FLOAT_EQ(canvas_->scaleFactor(), 2);
  // The canvas is the reference size in its own units and covers the screen.
  EXPECT_EQ(canvasObject_->getComponent<UIElement>()->size(), (Vec2{540, 960}));
  UIElement& box = element("Box", {100, 100}, {50, 0});
  Vec2 local;
  ASSERT_TRUE(screenPointToLocalPointInRectangle(box, {540 + 100 + 20, 960 - 30}, local));
  expectNear(local, {10, -15}, "screen to local");
  EXPECT_TRUE(box.containsScreenPoint({540 + 100 + 99, 960}));
  EXPECT_FALSE(box.containsScreenPoint({540 + 100 + 101, 960}));

  // Matching the height on a wider reference blends in log space.
  scaler.referenceResolution = {1080, 960};
  scaler.matchWidthOrHeight = 0.5f;
  EXPECT_NEAR(scaler.factorFor({1080, 1920}), std::sqrt(2.0f), 1e-5);
  // A zero scale cannot map points.
  box.sceneObject().localScale = {0, 1, 1};
  EXPECT_FALSE(screenPointToLocalPointInRectangle(box, {0, 0}, local));
}

}  // namespace
}  // namespace morvane::engine::testing
