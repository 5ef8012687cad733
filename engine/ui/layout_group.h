#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/text_generator.h"

namespace morvane::engine {

class UIElement;

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// Arranges the active child elements of its object (those not ignoring layout) at the end of
// every frame, or at once through setLayout(). Children it controls are anchored to the
// parent's top-left corner.
class LayoutGroup : public Component {
 public:
  LayoutGroup() : Component(FrameHooks::LateUpdate) {}
  Padding padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // Places and sizes the children now.
  virtual void setLayout() = 0;
  // The group's own sizes along an axis, from its children (for parents and size fitters).
  virtual LayoutSizes sizes(int axis) const = 0;
  std::vector<UIElement*> layoutChildren() const;

 protected:
  void onLateUpdate() override { setLayout(); }
  // Puts a child at pos (from the parent's left or top edge, inwards) with this size.
  static void setChildAlongAxis(UIElement& child, int axis, float pos, float size);
  static void setChildPositionAlongAxis(UIElement& child, int axis, float pos);
  float alignmentOnAxis(int axis) const;
};

// A row (horizontal) or column (vertical) of children.
class LinearLayoutGroup : public LayoutGroup {
 public:
  explicit LinearLayoutGroup(bool vertical) : vertical_(vertical) {}
  float spacing = 0;
  bool childControlWidth = false, childControlHeight = false;
  bool childForceExpandWidth = true, childForceExpandHeight = true;
  bool reverseArrangement = false;

  void setLayout() override;
  LayoutSizes sizes(int axis) const override;

 private:
  void layoutAxis(int axis);
  bool vertical_;
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
 public:
  HorizontalLayoutGroup() : LinearLayoutGroup(false) {}
  std::string typeName() const override { return "HorizontalLayoutGroup"; }
};

class VerticalLayoutGroup : public LinearLayoutGroup {
 public:
  VerticalLayoutGroup() : LinearLayoutGroup(true) {}
  std::string typeName() const override { return "VerticalLayoutGroup"; }
};

// Cells of one size in rows or columns, filled from a corner.
class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft, UpperRight, LowerLeft, LowerRight };
  enum class Axis { Horizontal, Vertical };
  enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };
  std::string typeName() const override { return "GridLayoutGroup"; }

  Vec2 cellSize{100, 100};
  Vec2 spacing;
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  void setLayout() override;
  LayoutSizes sizes(int axis) const override;
  // Columns and rows for the current child count and rectangle.
  void gridShape(int& columns, int& rows) const;
};

// Sizes its own element to its content's preferred (or minimum) size, per axis.
class ContentSizeFitter : public Component {
 public:
  enum class FitMode { Unconstrained, MinSize, PreferredSize };
  ContentSizeFitter() : Component(FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "ContentSizeFitter"; }
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  void apply();

 protected:
  void onLateUpdate() override { apply(); }
};

}  // namespace morvane::engine
