/*
 * Measures UI elements one axis at a time and places the children of layout groups. layoutSizes()
 * asks a group for its sizes(), which in the linear group asks layoutSizes() about the children,
 * so nested groups are measured by their content. setLayout() then writes positions and sizes
 * through setChildAlongAxis(). The linear group shares its space out by minimum, preferred and
 * flexible sizes, the grid places equal cells, and the fitter sizes an element to its own
 * measurements. Measuring and placing must treat children alike, or totals and positions drift
 * apart.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <cmath>

#include "engine/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
float onAxis(Vec2 v, int axis) {
  return axis == 0 ? v.x : v.y;
}
}  // namespace

bool ignoresLayout(const UIElement& e) {
  auto* le = e.sceneObject().getComponent<LayoutElement>();
  return le && le->enabled() && le->ignoreLayout;
}

LayoutSizes layoutSizes(const UIElement& e, int axis) {
  LayoutSizes s;
  const SceneObject& o = e.sceneObject();
  for (std::size_t i = 0; i < o.componentCount(); ++i) {
    Component& c = o.component(i);
    if (!c.enabled() || c.destroyPending()) continue;
    if (auto* g = dynamic_cast<Graphic*>(&c)) {
      const float p = axis == 0 ? g->preferredWidth() : g->preferredHeight();
      // Plain rectangles prefer nothing; texts and sprites prefer their content.
      if (typeid(*g) != typeid(Graphic)) s.preferred = std::max(s.preferred, p);
    } else if (auto* group = dynamic_cast<LayoutGroup*>(&c)) {
      const LayoutSizes gs = group->sizes(axis);
      s.min = std::max(s.min, gs.min);
      s.preferred = std::max(s.preferred, gs.preferred);
      s.flexible = std::max(s.flexible, gs.flexible);
    }
  }
  if (auto* le = o.getComponent<LayoutElement>(); le && le->enabled()) {
    const float mn = axis == 0 ? le->minWidth : le->minHeight;
    const float pr = axis == 0 ? le->preferredWidth : le->preferredHeight;
    const float fl = axis == 0 ? le->flexibleWidth : le->flexibleHeight;
    // Zero counts as set: a preferred size of 0 hides what the content asks for, while -1 lets it
    // through.
    if (mn >= 0) s.min = mn;
    if (pr >= 0) s.preferred = pr;
    if (fl >= 0) s.flexible = fl;
  }
  // Keeps preferred from falling below the minimum, which layoutAxis() relies on when it blends
  // between the two.
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

std::vector<UIElement*> LayoutGroup::layoutChildren() const {
  std::vector<UIElement*> out;
  const SceneObject& o = sceneObject();
  for (std::size_t i = 0; i < o.childCount(); ++i) {
    SceneObject& c = o.child(i);
    if (!c.activeInHierarchy()) continue;
    if (auto* e = c.getComponent<UIElement>(); e && !ignoresLayout(*e)) out.push_back(e);
  }
  return out;
}

float LayoutGroup::alignmentOnAxis(int axis) const {
  const int a = static_cast<int>(childAlignment);
  // The alignment is read as a three by three grid in row order: value 5 gives 1 across and 0.5
  // down.
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;  // x: left 0; y: top 0
}

void LayoutGroup::setChildAlongAxis(UIElement& child, int axis, float pos, float size) {
  Vec2 amin = child.anchorMin(), amax = child.anchorMax(), sd = child.sizeDelta();
  Vec2 ap = child.anchoredPosition();
  const Vec2 pivot = child.pivot();
  if (axis == 0) {
    // Both anchors sit on the left edge, so sizeDelta is the size itself and pos counts from that
    // edge.
    amin.x = amax.x = 0;
    sd.x = size;
    ap.x = pos + size * pivot.x;
  } else {
    amin.y = amax.y = 1;
    sd.y = size;
    // y grows upwards but pos counts down from the top: pos 10, size 40 and pivot.y 0.5 give -30.
    ap.y = -pos - size * (1 - pivot.y);
  }
  child.setAnchorMin(amin);
  child.setAnchorMax(amax);
  child.setSizeDelta(sd);
  child.setAnchoredPosition(ap);
}

void LayoutGroup::setChildPositionAlongAxis(UIElement& child, int axis, float pos) {
  setChildAlongAxis(child, axis, pos, onAxis(child.size(), axis));
}

LayoutSizes LinearLayoutGroup::sizes(int axis) const {
  const auto children = layoutChildren();
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  const float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  LayoutSizes total{pad, pad, 0};
  for (UIElement* c : children) {
    LayoutSizes s = layoutSizes(*c, axis);
    // A child the group may not resize is measured at the size it has, with nothing to shrink.
    if (!control) s.min = s.preferred = onAxis(c->size(), axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    if (along) {
      total.min += s.min;
      total.preferred += s.preferred;
      total.flexible += s.flexible;
    } else {
      total.min = std::max(total.min, s.min + pad);
      total.preferred = std::max(total.preferred, s.preferred + pad);
      total.flexible = std::max(total.flexible, s.flexible);
    }
  }
  // Three children of 30 with a spacing of 10 and padding of 10 in total come to 120 along the
  // group; across it, the largest child plus padding counts.
  if (along && children.size() > 1) {
    total.min += spacing * static_cast<float>(children.size() - 1);
    total.preferred += spacing * static_cast<float>(children.size() - 1);
  }
  return total;
}

void LinearLayoutGroup::setLayout() {
  // Widths come first, so a preferred height that depends on the width is read with the new one.
  layoutAxis(0);
  layoutAxis(1);
}

void LinearLayoutGroup::layoutAxis(int axis) {
  auto children = layoutChildren();
  if (reverseArrangement) std::reverse(children.begin(), children.end());
  const UIElement* own = sceneObject().getComponent<UIElement>();
  const float available = own ? onAxis(own->size(), axis) : 0;
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  const float padStart = axis == 0 ? padding.left : padding.top;
  const float padTotal = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  const float align = alignmentOnAxis(axis);
  if (!along) {
    const float inner = available - padTotal;
    for (UIElement* c : children) {
      LayoutSizes s = layoutSizes(*c, axis);
      if (expand) s.flexible = std::max(s.flexible, 1.0f);
      // Across the group a controlled child fills the inner size if flexible, else stops at its
      // preferred size or the inner size; its minimum wins even if it overflows.
      const float size =
          control ? std::max(s.min, s.flexible > 0 ? inner : std::min(s.preferred, inner))
                  : onAxis(c->size(), axis);
      setChildAlongAxis(*c, axis, padStart + (inner - size) * align, size);
    }
    return;
  }
  const LayoutSizes total = sizes(axis);
  float pos = padStart;
  float flexMultiplier = 0, minMaxLerp = 0;
  const float surplus = available - total.preferred;
  if (surplus > 0) {
    // A surplus of 60 over flexible weights 1 and 2 makes the multiplier 20, adding 20 and 40.
    if (total.flexible == 0)
      pos += surplus * align;  // nothing stretches: the block is aligned
    else
      flexMultiplier = surplus / total.flexible;
  }
  // Short of space, children give up the same fraction of their own range: totals 100 and 200 in
  // 150 give 0.5. Below the total minimum they stay at their minimum and overflow. Equal totals
  // would divide by zero; no child has a range then, so 0 serves.
  if (total.min != total.preferred)
    minMaxLerp = std::clamp((available - total.min) / (total.preferred - total.min), 0.0f, 1.0f);
  for (UIElement* c : children) {
    LayoutSizes s = layoutSizes(*c, axis);
    if (!control) s.min = s.preferred = onAxis(c->size(), axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    float size = lerp(s.min, s.preferred, minMaxLerp) + s.flexible * flexMultiplier;
    if (control) {
      setChildAlongAxis(*c, axis, pos, size);
    } else {
      // Uncontrolled children keep their size; their share of the surplus centres them.
      const float own = onAxis(c->size(), axis);
      setChildPositionAlongAxis(*c, axis, pos + (size - own) * align);
    }
    pos += size + spacing;
  }
}

void GridLayoutGroup::gridShape(int& columns, int& rows) const {
  const int n = static_cast<int>(layoutChildren().size());
  const UIElement* own = sceneObject().getComponent<UIElement>();
  const Vec2 size = own ? own->size() : Vec2{};
  if (constraint == Constraint::FixedColumnCount) {
    columns = std::max(constraintCount, 1);
    // Rounds up: 7 children in 3 columns need 3 rows.
    rows = (n + columns - 1) / columns;
  } else if (constraint == Constraint::FixedRowCount) {
    rows = std::max(constraintCount, 1);
    columns = (n + rows - 1) / rows;
  } else {
    // A row of n cells has n - 1 gaps, so one extra spacing lets the division count cells: a width
    // of 320 with cells of 100 and spacing 10 gives 330 / 110 = 3.
    const float w = size.x - padding.left - padding.right + spacing.x;
    const float h = size.y - padding.top - padding.bottom + spacing.y;
    if (startAxis == Axis::Horizontal) {
      columns = std::max(1, static_cast<int>(std::floor(w / (cellSize.x + spacing.x) + 0.001f)));
      rows = (n + columns - 1) / columns;
    } else {
      rows = std::max(1, static_cast<int>(std::floor(h / (cellSize.y + spacing.y) + 0.001f)));
      columns = (n + rows - 1) / rows;
    }
  }
  columns = std::max(columns, 1);
  rows = std::max(rows, 0);
}

LayoutSizes GridLayoutGroup::sizes(int axis) const {
  int columns = 1, rows = 0;
  gridShape(columns, rows);
  const int count = axis == 0 ? columns : rows;
  const float cell = axis == 0 ? cellSize.x : cellSize.y;
  const float gap = axis == 0 ? spacing.x : spacing.y;
  const float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  const float v = pad + count * cell + std::max(count - 1, 0) * gap;
  // Cells have a fixed size, so minimum equals preferred and nothing stretches.
  return {v, v, 0};
}

void GridLayoutGroup::setLayout() {
  const auto children = layoutChildren();
  int columns = 1, rows = 0;
  gridShape(columns, rows);
  const UIElement* own = sceneObject().getComponent<UIElement>();
  const Vec2 size = own ? own->size() : Vec2{};
  const float usedW = columns * cellSize.x + (columns - 1) * spacing.x;
  const float usedH = rows * cellSize.y + (rows - 1) * spacing.y;
  // The block moves as a whole: alignment shares out the space it leaves, which is negative when
  // it overflows.
  const float startX =
      padding.left + (size.x - padding.left - padding.right - usedW) * alignmentOnAxis(0);
  const float startY =
      padding.top + (size.y - padding.top - padding.bottom - usedH) * alignmentOnAxis(1);
  const bool right = startCorner == Corner::UpperRight || startCorner == Corner::LowerRight;
  const bool lower = startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int k = static_cast<int>(i);
    // With 3 columns filled by rows, child 5 lands in column 2 of row 1; from a right-hand corner
    // the column is mirrored to 0.
    int col = startAxis == Axis::Horizontal ? k % columns : k / std::max(rows, 1);
    int row = startAxis == Axis::Horizontal ? k / columns : k % std::max(rows, 1);
    if (right) col = columns - 1 - col;
    if (lower) row = rows - 1 - row;
    setChildAlongAxis(*children[i], 0, startX + col * (cellSize.x + spacing.x), cellSize.x);
    setChildAlongAxis(*children[i], 1, startY + row * (cellSize.y + spacing.y), cellSize.y);
  }
}

void ContentSizeFitter::apply() {
  auto* e = sceneObject().getComponent<UIElement>();
  if (!e) return;
  for (int axis = 0; axis < 2; ++axis) {
    const FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    if (mode == FitMode::Unconstrained) continue;
    // The vertical pass measures after the width was set, so a height that depends on it is
    // current.
    const LayoutSizes s = layoutSizes(*e, axis);
    e->setSizeWithCurrentAnchors(axis, mode == FitMode::MinSize ? s.min : s.preferred);
  }
}

}  // namespace morvane::engine
