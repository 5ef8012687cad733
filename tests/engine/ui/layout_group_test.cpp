#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

class LayoutGroupTest : public UITest {
 protected:
  // Children as left edges and widths (or top edges and heights) in the parent's units, measured
  // from the parent's left (top) edge.
  static std::vector<std::pair<float, float>> spans(const UIElement& parent, int axis) {
    std::vector<std::pair<float, float>> out;
    const Rect p = parent.rect();
    for (std::size_t i = 0; i < parent.sceneObject().childCount(); ++i) {
      auto* c = parent.sceneObject().child(i).getComponent<UIElement>();
      const Vec3 pos = c->sceneObject().localPosition;
      const Rect r = c->rect();
      if (axis == 0)
        out.push_back({pos.x + r.x - p.x, r.width});
      else
        out.push_back({p.yMax() - (pos.y + r.yMax()), r.height});
    }
    return out;
  }
};

using Spans = std::vector<std::pair<float, float>>;

TEST_F(LayoutGroupTest, RowsShareSpaceByMinimumPreferredAndFlexibleSizes) {
  UIElement& row = element("Row", {400, 100});
  auto& group = row.sceneObject().addComponent<HorizontalLayoutGroup>();
  group.padding = {10, 10, 5, 5};
  group.spacing = 20;
  group.childControlWidth = group.childControlHeight = true;
  group.childForceExpandWidth = group.childForceExpandHeight = false;
  for (const char* name : {"A", "B", "C"}) {
    auto& le =
        element(name, {1, 1}, {}, &row.sceneObject()).sceneObject().addComponent<LayoutElement>();
    le.minWidth = 20;
    le.preferredWidth = 80;
  }
  row.sceneObject().child(2).getComponent<LayoutElement>()->flexibleWidth = 1;
  group.setLayout();
  // 400 - 20 padding - 40 spacing = 340: three preferred 80s leave 100 for the flexible one.
  EXPECT_EQ(spans(row, 0), (Spans{{10, 80}, {110, 80}, {210, 180}}));
  // Height: no preferred height, not flexible: the minimum (0) — the cross axis fits content.
  EXPECT_EQ(spans(row, 1)[0].second, 0);

  // Squeezed below preferred: sizes lerp between minimum and preferred.
  row.setSizeDelta({20 + 40 + 3 * 50, 100});
  group.setLayout();
  EXPECT_EQ(spans(row, 0), (Spans{{10, 50}, {80, 50}, {150, 50}}));

  // Force-expand with uncontrolled sizes: children keep their size, centred in equal shares.
  group.childControlWidth = false;
  group.childForceExpandWidth = true;
  row.setSizeDelta({400, 100});
  for (std::size_t i = 0; i < 3; ++i)
    row.sceneObject().child(i).getComponent<UIElement>()->setSizeDelta({40, 40});
  group.setLayout();
  // Share = (340 - 120) / 3 extra each: starts at 10, 10 + 40 + 73.33 + 20, ...
  const auto s = spans(row, 0);
  EXPECT_NEAR(s[1].first - s[0].first, 40 + 220.0f / 3 + 20, 1e-3);
  EXPECT_FLOAT_EQ(s[0].second, 40);
  // An inactive child or one that ignores layout takes no place.
  row.sceneObject().child(1).setActive(false);
  group.childForceExpandWidth = false;
  group.setLayout();
  EXPECT_FLOAT_EQ(spans(row, 0)[2].first, 10 + 40 + 20);
}

TEST_F(LayoutGroupTest, ColumnsOfTextsAndGridsAndAFitterSizeTheirContent) {
  UIElement& column = element("Column", {300, 10});
  auto& group = column.sceneObject().addComponent<VerticalLayoutGroup>();
  group.childControlHeight = true;
  group.childControlWidth = true;
  group.childForceExpandHeight = false;
  group.spacing = 4;
  for (const char* words : {"one", "two"}) {
    Text& t =
        element(words, {10, 10}, {}, &column.sceneObject()).sceneObject().addComponent<Text>();
    t.text = words;
    t.fontSize = 30;
  }
  auto& fitter = column.sceneObject().addComponent<ContentSizeFitter>();
  fitter.verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  // As a frame's late update runs them: the group sets the texts' widths (their heights depend
  // on them), the fitter sizes the column, the group places the texts in it.
  group.setLayout();
  fitter.apply();
  group.setLayout();
  const float line = column.sceneObject().child(0).getComponent<Text>()->preferredHeight();
  EXPECT_NEAR(column.size().y, 2 * line + 4, 1e-3);
  EXPECT_EQ(spans(column, 1), (Spans{{0, line}, {line + 4, line}}));
  EXPECT_FLOAT_EQ(spans(column, 0)[0].second, 300);  // stretched across (force expand)

  UIElement& card = element("Card", {500, 500});
  auto& grid = card.sceneObject().addComponent<GridLayoutGroup>();
  grid.cellSize = {90, 90};
  grid.spacing = {10, 10};
  grid.constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  grid.constraintCount = 5;
  for (int i = 0; i < 25; ++i) element("Cell", {1, 1}, {}, &card.sceneObject());
  grid.setLayout();
  const auto xs = spans(card, 0), ys = spans(card, 1);
  EXPECT_EQ(xs[7], (std::pair<float, float>{200, 90}));  // row 1, column 2
  EXPECT_EQ(ys[7], (std::pair<float, float>{100, 90}));
  grid.startCorner = GridLayoutGroup::Corner::LowerRight;
  grid.setLayout();
  EXPECT_EQ(spans(card, 0)[0].first, 400);
  EXPECT_EQ(spans(card, 1)[0].first, 400);
  EXPECT_FLOAT_EQ(grid.sizes(1).preferred, 490);
}

TEST_F(LayoutGroupTest, ScrollViewsDragWithElasticEdgesAndCoastWithInertia) {
  UIElement& view = element("Scroll", {400, 400});
  view.sceneObject().addComponent<Image>();
  auto& scroll = view.sceneObject().addComponent<ScrollView>();
  UIElement& content = element("Content", {400, 1200}, {}, &view.sceneObject());
  content.setAnchorMin({0, 1});
  content.setAnchorMax({1, 1});
  content.setPivot({0.5f, 1});
  content.setSizeDelta({0, 1200});
  content.setAnchoredPosition({0, 0});
  scroll.content = &content;
  scroll.horizontal = false;
  std::vector<float> reported;
  scroll.onValueChanged.addListener([&](Vec2 n) { reported.push_back(n.y); });
  EXPECT_NEAR(scroll.normalizedPosition().y, 1, 1e-5);  // at the top

  // Drag up: the drag begins once past the threshold, and from there the content follows the
  // pointer exactly.
  Input& in = Input::instance();
  in.touchDown({540, 960});
  frames(1);
  in.touchMove({540, 1060});
  frames(1);
  in.touchMove({540, 1160});
  frames(1);
  EXPECT_FLOAT_EQ(content.anchoredPosition().y, 100);
  EXPECT_NEAR(scroll.normalizedPosition().y, 0.875, 1e-5);
  in.touchUp({540, 1160});
  frames(1);
  EXPECT_FALSE(scroll.dragging());
  EXPECT_GT(scroll.velocity.y, 0);
  const float released = content.anchoredPosition().y;
  frames(5);
  EXPECT_GT(content.anchoredPosition().y, released);  // coasting on
  frames(200);
  EXPECT_EQ(scroll.velocity.y, 0);
  ASSERT_FALSE(reported.empty());
  EXPECT_NEAR(reported.back(), scroll.normalizedPosition().y, 1e-5);

  // Dragged past the top: resisted, then springs back once released.
  scroll.setNormalizedPosition({0, 1});
  in.touchDown({540, 960});
  in.touchMove({540, 860});
  in.touchMove({540, 760});
  frames(1);
  const float pulled = content.anchoredPosition().y;
  EXPECT_LT(pulled, 0);
  EXPECT_GT(pulled, -200);  // less than the pointer moved
  in.touchUp({540, 760});
  frames(120);
  EXPECT_NEAR(content.anchoredPosition().y, 0, 0.5);
  // Clamped views never pass the ends.
  scroll.movementType = ScrollView::MovementType::Clamped;
  in.touchDown({540, 960});
  in.touchMove({540, 760});
  frames(1);
  EXPECT_NEAR(content.anchoredPosition().y, 0, 1e-3);
  in.touchUp({540, 760});
  frames(1);
}

}  // namespace
}  // namespace morvane::engine::testing
