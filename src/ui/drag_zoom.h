#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_element.h"

namespace morvane {

// Moves rect's pivot without moving it on screen.
void keepPivotInPlace(engine::UIElement* rect, engine::Vec2 pivot);

// Pans a content rectangle inside a viewport with one finger and pinch-zooms it about the
// fingers' midpoint with two, keeping it inside the viewport. The content is anchored and
// pivoted at the viewport's bottom-left corner: its anchored position runs from borderMax
// (negative) to borderMin (zero).
class BorderDragger : public engine::Component, public engine::DragHandler {
 public:
  BorderDragger() : engine::Component(engine::FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "BorderDragger"; }

  engine::Vec2 StartPos;
  engine::Ref<engine::UIElement> Viewport;
  std::string viewportPath;  // found from the scene root, as templates name it
  float MaxScale = 1.3f;
  bool Exceedable = false;
  engine::Ref<engine::UIElement> rtSelf;
  engine::Vec2 borderMin, borderMax{1, 1};
  bool draggable = true, scalable = true, manualScaling = false;
  float minScale = 1, contentScale = 1;
  float zoomStartDist = -1, zoomStartScale = 1;
  int releaseCounter = 0;

  void onDrag(engine::PointerEventData& e) override;
  void SetPivot(engine::UIElement* rect, engine::Vec2 pivot) { keepPivotInPlace(rect, pivot); }
  // The draggable area for a scale; places the content (false when it may not move).
  void computeArea(float scale);
  bool place(engine::Vec2 anchor, float scale);
  void scaleTo(float factor, engine::Vec2 viewPos, engine::Vec2 contentPos, bool pinching);
  // The end-of-frame pinch and spring-back (scripts and tests may run it directly).
  void endOfFrame();

 protected:
  void onCreate() override;
  void onStart() override;
  void onLateUpdate() override { endOfFrame(); }
  void onDestroy() override;

 private:
  engine::Vec2 contentSize() const;
  engine::Vec2 viewportSize() const;
  // The scale limits, in order (a wrong order is logged once and the upper limit raised).
  float upperLimit();
  bool warnedLimits_ = false;
};

// Pinch-zooms a content rectangle about the fingers between MIN_SCALE and MAX_SCALE when both
// fingers are on its own rectangle, telling the scripts after each change.
class Zoomer : public engine::Component {
 public:
  Zoomer() : engine::Component(engine::FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "Zoomer"; }

  engine::Ref<engine::UIElement> contentRect;
  std::string contentPath;
  engine::Ref<engine::UIElement> selfRect;
  float startDist = -1, startScale = -1;
  float MAX_SCALE = 4, MIN_SCALE = 1;
  std::function<void()> syncFunc;

  void SetSyncFunc(std::function<void()> f) { syncFunc = std::move(f); }
  void SetPivot(engine::UIElement* rect, engine::Vec2 pivot) { keepPivotInPlace(rect, pivot); }
  void endOfFrame();

 protected:
  void onLateUpdate() override { endOfFrame(); }

 private:
  bool warnedLimits_ = false;
};

// A scroll view that does not drag while two or more fingers are down, so a pinch does not
// also scroll.
class ZoomScrollRect : public engine::ScrollView {
 public:
  std::string typeName() const override { return "ZoomScrollRect"; }
  void onBeginDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
};

}  // namespace morvane
