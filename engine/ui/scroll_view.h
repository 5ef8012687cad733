#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

class UIElement;

// The standard scroll view: a content element dragged inside a viewport (the view's own
// element when none is set), with elastic or clamped edges and inertia after release. The
// normalized position runs 0 to 1 per axis (x: left to right, y: bottom to top); it reads 0 on
// an axis where the content is no larger than the viewport. onValueChanged reports the
// normalized position at the end of each frame in which the content moved.
class ScrollView : public Component,
                   public InitializePotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };
  ScrollView() : Component(FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "ScrollView"; }

  UIElement* content = nullptr;
  UIElement* viewport = nullptr;
  // Paths below this object (as templates name them), used while content/viewport are unset.
  std::string contentPath, viewportPath;
  bool horizontal = true, vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;
  Vec2 velocity;
  UIEvent<Vec2> onValueChanged;

  bool dragging() const { return dragging_; }
  Vec2 normalizedPosition() const;
  void setNormalizedPosition(Vec2 value);
  void setNormalizedPositionOnAxis(float value, int axis);
  void stopMovement() { velocity = {}; }
  // The content's rectangle and the viewport's, in the viewport's own units.
  Rect contentBounds() const;
  Rect viewBounds() const;

  void onInitializePotentialDrag(PointerEventData& e) override;
  void onBeginDrag(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;
  void onEndDrag(PointerEventData& e) override;

 protected:
  void onLateUpdate() override;

 private:
  UIElement* view() const;
  void resolvePaths();
  Vec2 offsetFor(Vec2 delta) const;
  void setContentPosition(Vec2 position);
  bool dragging_ = false;
  Vec2 pointerStart_;
  Vec2 contentStart_;
  Vec2 previous_;
  bool hasPrevious_ = false;
};

}  // namespace morvane::engine
