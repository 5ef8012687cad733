#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_element.h"

namespace morvane {

class LiteScrollSlider;

// A single-axis scroll view that keeps its own normalised position: drag with elastic
// resistance past the ends, inertia after release, timed scrolls, pull-past-the-end hints and an
// optional scroll bar. Subclasses place their item views in UpdateItemPos, which runs at the end
// of each frame in which the position changed.
//
// Normalised position on the scroll axis: vertical 1 = top, 0 = bottom; horizontal 0 = left,
// 1 = right; outside [0, 1] the content is pulled past an end.
class LiteScroll : public engine::Component,
                   public engine::InitializePotentialDragHandler,
                   public engine::DragHandler,
                   public engine::EndDragHandler {
 public:
  enum class ReleaseState { None = 0, Up = 1, Down = 2, Left = 3, Right = 4 };
  using Action = std::function<void()>;

  LiteScroll() : engine::Component(engine::FrameHooks::Update | engine::FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "LiteScroll"; }

  engine::Ref<engine::UIElement> viewport;
  engine::Ref<engine::UIElement> content;
  engine::Ref<LiteScrollSlider> sliderBar;
  // Paths below this object (as templates name them), resolved while the fields are unset; an
  // empty viewport path means the view's own rectangle.
  std::string viewportPath, contentPath, sliderBarPath;
  bool vertical = false;
  float decelerationRate = 0.2f;
  float decelerationDelta = 1;
  float decelerationStart = 2;
  float decelerationTarget = 3;
  float decelerationSummit = 1;  // kept for scripts; nothing reads it
  float elasticRate = 100;
  float decelerationSpeedThreshold = 0;
  engine::Vec2 _normalizedPosition;
  Action upLeftReleaseAction, downRightReleaseAction, upLeftHintAction, downRightHintAction;
  float releaseHintThreshold = 40;
  ReleaseState releaseState = ReleaseState::None;
  engine::Vec2 lastNomalization;
  engine::Vec2 viewportSize{1, 1};
  engine::Vec2 normalizedArea{1, 1};
  bool holding = false;
  bool exceeding = false;
  engine::Vec2 lastSpeed;
  float decelerationRatio = 0;
  bool decelerating = false;
  float decelerationGrow = 0;
  bool needScroll = true;
  bool needLateUpdate = false;
  engine::Vec2 m_scrollStart, m_scrollTarget;
  bool m_bscrollTargeting = false;
  float m_scrollDuration = 0, m_scrollDelta = 0;

  // With true, measuring waits for the next frame.
  void Init(bool needLateUpdate = false);
  void ScrollToPosition(engine::Vec2 target, float duration, bool forceUpdate = false);
  virtual void UpdateItemPos(bool init = false, bool forceUpdate = false, bool onlyPos = false);
  void moveScrollManually(engine::Vec2 delta);
  engine::Vec2 normalizedPosition() const { return _normalizedPosition; }
  void setNormalizedPosition(engine::Vec2 position) { syncContentPosition(position.x, position.y); }
  // Applies a position on the scroll axis (with resistance while holding or in inertia).
  virtual void syncContentPosition(float x, float y);
  // The form handed to the scroll bar.
  bool syncContentPositionTo(engine::Vec2 position) {
    syncContentPosition(position.x, position.y);
    return true;
  }
  bool resetContentPosition(float duration);
  void switchDeceleration(bool enable);

  void onInitializePotentialDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;

  // Finds viewport, content and scroll bar by their template paths while they are unset.
  void resolvePaths();

  // The pieces of a frame, in the order the frame runs them (public for tests on fixed frames).
  void stepFrame(float dt);
  void endOfFrame();

 protected:
  void onStart() override;
  void onUpdate() override;
  void onLateUpdate() override;
  // The force flag of the end-of-frame item update.
  virtual bool forceEndOfFrameUpdate() const { return false; }
  float axisOf(engine::Vec2 v) const { return vertical ? v.y : v.x; }
  // Calls a script-assigned action; a script error is logged with its traceback.
  void fire(const Action& action, const char* what);
  void stopTimedScroll() { m_bscrollTargeting = false; }

 private:
  void moveScroll(engine::Vec2 delta);
  void calcRelaseState();
  void fireFor(ReleaseState state, bool release);
  void placeContent();
};

// The same view whose end-of-frame item update is forced whenever the content scrolls.
class LiteScrollBetter : public LiteScroll {
 public:
  std::string typeName() const override { return "LiteScrollBetter"; }

 protected:
  bool forceEndOfFrameUpdate() const override { return needScroll; }
};

}  // namespace morvane
