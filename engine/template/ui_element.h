#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace morvane::engine {

// The rectangle layout of a UI element, on the scene object it lays out. Values are those of the
// element's parent rectangle:
//   anchorMin / anchorMax  corners of the anchor box, as fractions of the parent rectangle
//   pivot                  the point (fraction of this rectangle) that the position places
//   anchoredPosition       the pivot's offset from the anchor box's reference point
//   sizeDelta              size beyond the anchor box (the size itself when the anchors meet)
// Rectangles are axis-aligned: the scene object's local scale applies, its rotation does not.
// A UI element without a UI element parent lays out against an empty rectangle at the origin,
// so its anchored position is its position and its size delta its size.
class UIElement : public Component {
 public:
  UIElement() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "UIElement"; }

  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition;
  Vec2 sizeDelta{100, 100};

  // The rectangle in this element's own units, relative to its pivot.
  Rect rect() const;
  // The rectangle in root units, after every ancestor's placement and scale.
  Rect worldRect() const;
  // Sets sizeDelta so that the rectangle gets this size under the current anchors.
  void setSize(Vec2 size);

  // The nearest UI element among the scene object's ancestors, or null.
  UIElement* parentElement() const;

 private:
  struct Placement {
    Vec2 pivotPosition;  // world position of the pivot
    Vec2 scale;          // accumulated scale
  };
  Placement placement() const;
  Vec2 parentSize() const;
};

}  // namespace morvane::engine
