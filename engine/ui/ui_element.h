#pragma once

#include <array>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/affine2d.h"

namespace morvane::engine {

class Canvas;

// The rectangle layout of a UI element, on the scene object it lays out. Values are relative to
// the parent element's rectangle:
//   anchorMin / anchorMax  corners of the anchor box, as fractions of the parent rectangle
//   pivot                  the point (fraction of this rectangle) that the position places
//   anchoredPosition       the pivot's offset from the anchor box's reference point
//   sizeDelta              size beyond the anchor box (the size itself when the anchors meet)
//   offsetMin / offsetMax  the rectangle's corners relative to the anchor box's corners
// The scene object's local position is kept equal to the anchor reference point plus the
// anchored position: writing either moves the other, and resizing a parent moves and stretches
// its anchored children. An element without a UI element parent lays out against an empty
// rectangle at its parent's origin, so its anchored position is its position.
class UIElement : public Component {
 public:
  UIElement() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "UIElement"; }

  Vec2 anchorMin() const { return anchorMin_; }
  Vec2 anchorMax() const { return anchorMax_; }
  Vec2 pivot() const { return pivot_; }
  Vec2 anchoredPosition() const;
  Vec2 sizeDelta() const { return sizeDelta_; }
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;
  void setAnchorMin(Vec2 v);
  void setAnchorMax(Vec2 v);
  void setPivot(Vec2 v);
  void setAnchoredPosition(Vec2 v);
  void setSizeDelta(Vec2 v);
  void setOffsetMin(Vec2 v);
  void setOffsetMax(Vec2 v);
  // Sets sizeDelta so that the rectangle gets this size under the current anchors.
  void setSize(Vec2 size);
  void setSizeWithCurrentAnchors(int axis, float size);
  // Anchors at both corners of the parent (stretch) with zero offsets.
  void stretchToParent();

  // The rectangle in this element's own units, relative to its pivot.
  Rect rect() const;
  Vec2 size() const;
  // Maps this element's own units to world units (screen pixels under a root canvas).
  Affine2D localToWorld() const;
  // Corners in world units: bottom-left, top-left, top-right, bottom-right.
  std::array<Vec2, 4> worldCorners() const;
  // The axis-aligned bounds of the world corners.
  Rect worldRect() const;
  Vec2 localPointToWorld(Vec2 local) const { return localToWorld().apply(local); }
  // False when the element's transform cannot be inverted (a zero scale).
  bool worldPointToLocal(Vec2 world, Vec2& local) const;
  bool containsScreenPoint(Vec2 screen) const;

  // The nearest UI element among the scene object's ancestors, or null.
  UIElement* parentElement() const;
  // The canvas this element draws in (the nearest canvas on it or its ancestors), or null.
  Canvas* canvas() const;

  // Brings the scene object's position in line with the layout (after a parent changed by
  // means other than its setters, e.g. a new parent); children follow.
  void refresh();

 protected:
  void onCreate() override;

 private:
  Vec2 anchorReference() const;  // in the parent's local units
  Vec2 parentSize() const;
  void pull() const;  // adopts a local position written from outside
  void place();       // writes the local position
  void push();        // writes the local position, then the children's
  void pushChildren();

  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  mutable Vec2 anchored_;
  Vec2 sizeDelta_{100, 100};
  mutable Vec2 written_;  // the local position (x, y) last written by the layout
  // The parent's element as last found, kept while the parent is the same object and the element
  // lives on it: laying out reads it for every ancestor at each move, and a lookup casts every
  // component of the parent. Only a found element is kept (one added later would come after it).
  mutable Ref<UIElement> parentElement_;
  mutable const SceneObject* parentElementOwner_ = nullptr;
};

// Converts a screen point to a point in the element's rectangle (relative to its pivot), as
// pointer handlers need. Returns false when the element cannot map points (zero scale).
bool screenPointToLocalPointInRectangle(const UIElement& element, Vec2 screen, Vec2& local);

}  // namespace morvane::engine
