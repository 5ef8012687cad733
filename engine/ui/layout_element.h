#pragma once

#include <string>

#include "engine/component.h"

namespace morvane::engine {

class UIElement;

// Overrides what layout groups read of an element: minimum, preferred and flexible sizes
// (negative: not set), or leaves it out of layout altogether.
class LayoutElement : public Component {
 public:
  LayoutElement() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "LayoutElement"; }
  bool ignoreLayout = false;
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
};

// What layout reads of an element along an axis (0 horizontal, 1 vertical): the layout
// element's values where set, else the larger of what the graphics and layout groups on its
// object prefer (a text's preferred size, a group's content), else nothing (0).
struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};
LayoutSizes layoutSizes(const UIElement& element, int axis);
bool ignoresLayout(const UIElement& element);

}  // namespace morvane::engine
