/*
 * Turns one-finger drags and two-finger pinches into the position and scale of a content
 * rectangle. A pinch keeps state across frames: the first frame with both fingers on the element
 * only stores their distance and the current scale, and later frames multiply that stored scale by
 * the ratio of the distances. BorderDragger sends pinches and its spring-back through scaleTo,
 * which calls place, while a drag goes to place directly; place refreshes the borders before it
 * clamps. Zoomer has no borders and moves the content's pivot under the fingers before it scales.
 */
#include "src/ui/drag_zoom.h"

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace morvane {

namespace {
using engine::UIElement;
using engine::Vec2;

Vec2 clampToBorders(Vec2 v, Vec2 lo, Vec2 hi) {
  return {std::clamp(v.x, lo.x, hi.x), std::clamp(v.y, lo.y, hi.y)};
}

// The first two touches when both land on the element.
bool twoTouchesOnElement(const UIElement& e, Vec2& a, Vec2& b) {
  const auto& touches = engine::Input::instance().touches();
  if (touches.size() < 2) return false;
  a = touches[0].position;
  b = touches[1].position;
  return e.containsScreenPoint(a) && e.containsScreenPoint(b);
}

// The flag belongs to the calling component, so each one logs once and stays quiet on later
// frames.
void warnScaleLimitsOnce(bool& warned, const std::string& what, float lo, float hi) {
  if (warned) return;
  warned = true;
  engine::EngineLog::instance().warning(what + ": scale limits in the wrong order (minimum " +
                                        std::to_string(lo) + " above maximum " +
                                        std::to_string(hi) + "); the maximum is used as both");
}
}  // namespace

void keepPivotInPlace(UIElement* rect, Vec2 pivot) {
  if (!rect) return;
  const Vec2 old = rect->pivot();
  const Vec2 size = rect->size();
  const engine::Vec3 s = rect->sceneObject().localScale;
  // With width 100, scale 2 and a pivot going from 0 to 0.5, the offset is 2 * 100 * (0 - 0.5) =
  // -100, so the anchored position rises by 100 to follow the pivot.
  const Vec2 offset{s.x * size.x * (old.x - pivot.x), s.y * size.y * (old.y - pivot.y)};
  rect->setPivot(pivot);
  rect->setAnchoredPosition(rect->anchoredPosition() - offset);
}

// --- BorderDragger

Vec2 BorderDragger::contentSize() const {
  return rtSelf ? rtSelf->sizeDelta() : Vec2{};
}

Vec2 BorderDragger::viewportSize() const {
  return Viewport ? Viewport->size() : Vec2{};
}

float BorderDragger::upperLimit() {
  if (minScale <= MaxScale) return MaxScale;
  warnScaleLimitsOnce(warnedLimits_, "BorderDragger on " + sceneObject().path(), minScale,
                      MaxScale);
  return minScale;
}

// Pinches need every finger (the game manager turns multi-touch off at start-up).
void BorderDragger::onCreate() {
  engine::Runtime::current().profile().screen.multiTouch = true;
}

void BorderDragger::onDestroy() {
  engine::Runtime::current().profile().screen.multiTouch = false;
}

void BorderDragger::onStart() {
  rtSelf = sceneObject().getComponent<UIElement>();
  if (!Viewport && !viewportPath.empty())
    if (auto* o = sceneObject().scene().find(viewportPath)) Viewport = o->getComponent<UIElement>();
  if (!Viewport || !rtSelf) return;
  const Vec2 c = contentSize(), v = viewportSize();
  // The larger ratio lets the content cover the viewport on both axes: 2000 x 1000 in a viewport
  // of 1000 x 800 gives max(0.5, 0.8) = 0.8, or 1600 x 800 when scaled.
  if (c.x > 0 && c.y > 0) minScale = std::max(v.x / c.x, v.y / c.y);
  computeArea(contentScale);
  if (StartPos.x <= 0) rtSelf->setAnchoredPosition(StartPos);
}

void BorderDragger::computeArea(float scale) {
  // For those sizes at scale 1 the overflow is (1000, 200) and borderMax becomes (-1000, -200). A
  // shortfall on either axis turns off both flags, and its border stays at 0 so that the clamp
  // range keeps its order.
  const Vec2 overflow = contentSize() * scale - viewportSize();
  draggable = scalable = overflow.x >= 0 && overflow.y >= 0;
  borderMax = {-std::max(overflow.x, 0.0f), -std::max(overflow.y, 0.0f)};
}

// A negative scale means the current one. The borders are recomputed for the scale tried even when
// the move is refused, so scaleTo then restores them for the old scale.
bool BorderDragger::place(Vec2 anchor, float scale) {
  if (!rtSelf) return false;
  if (scale < 0) scale = contentScale;
  computeArea(scale);
  const Vec2 clamped = clampToBorders(anchor, borderMax, borderMin);
  if (Exceedable) {
    rtSelf->setAnchoredPosition(scale >= minScale ? clamped : anchor);
    return true;
  }
  if (!scalable) return false;
  rtSelf->setAnchoredPosition(clamped);
  return true;
}

void BorderDragger::onDrag(engine::PointerEventData& e) {
  if (engine::Input::instance().touchCount() > 1 || !draggable || !rtSelf) return;
  place(rtSelf->anchoredPosition() + e.delta * contentScale, -1);
}

// Below minScale, content that is not Exceedable changes only by pinching; the spring-back call
// returns without effect.
void BorderDragger::scaleTo(float f, Vec2 viewPos, Vec2 contentPos, bool pinching) {
  if (!rtSelf) return;
  const float hi = upperLimit();
  float scale;
  if (Exceedable)
    scale = std::min(f, hi);
  else if (pinching || contentScale >= minScale)
    scale = std::clamp(f, minScale, hi);
  else
    return;
  // Adding half the viewport turns a point measured from its centre into one measured from its
  // corner. On an axis of 1000 with viewPos 0, contentPos 600 and scale 1.2, the anchor is 500 -
  // 720 = -220, which keeps that content point at the centre.
  const Vec2 anchor = viewPos + viewportSize() * 0.5f - contentPos * scale;
  if (place(anchor, scale)) {
    rtSelf->sceneObject().localScale = {scale, scale, scale};
    contentScale = scale;
  } else {
    computeArea(contentScale);
  }
}

void BorderDragger::endOfFrame() {
  UIElement* view = Viewport.get();
  UIElement* self = rtSelf.get();
  bool pinched = false;
  if (engine::Input::instance().touchCount() < 2) zoomStartDist = -1;
  Vec2 a, b;
  if (view && self && twoTouchesOnElement(*view, a, b)) {
    const float d = (a - b).length();
    if (zoomStartDist < 0) {
      zoomStartDist = d;
      zoomStartScale = self->sceneObject().localScale.x;
      pinched = true;
    } else {
      manualScaling = true;
      pinched = true;
      const Vec2 mid = (a + b) * 0.5f;
      Vec2 viewPos, contentPos;
      if (view->worldPointToLocal(mid, viewPos) && self->worldPointToLocal(mid, contentPos) &&
          zoomStartDist > 0)
        scaleTo(zoomStartScale * d / zoomStartDist, viewPos, contentPos, true);
    }
  }
  // Lifting a finger or sliding it off the viewport ends the pinch and restarts the spring-back
  // count.
  if (!pinched && manualScaling) {
    releaseCounter = 0;
    manualScaling = false;
  }
  // Spring back to the scale that fills the viewport over ten frames after a pinch.
  const int framesSinceRelease = releaseCounter;
  if (releaseCounter < 10) ++releaseCounter;  // only the first ten frames matter
  if (framesSinceRelease <= 9 && contentScale < minScale && self && contentScale > 0) {
    const Vec2 contentPos = (viewportSize() * 0.5f - self->anchoredPosition()) * (1 / contentScale);
    // The share grows from 0.1 to 1 and applies to the scale already reached: from 0.5 towards 1
    // the first steps give 0.55 and 0.64.
    const float t = static_cast<float>(releaseCounter) / 10;
    scaleTo(engine::lerp(contentScale, minScale, t), {}, contentPos, false);
  }
}

// --- Zoomer

void Zoomer::endOfFrame() {
  if (!selfRect) selfRect = sceneObject().getComponent<UIElement>();
  if (!contentRect && !contentPath.empty())
    if (auto* o = sceneObject().findChild(contentPath)) contentRect = o->getComponent<UIElement>();
  UIElement* content = contentRect.get();
  UIElement* self = selfRect.get();
  if (engine::Input::instance().touchCount() < 2 || !content || !self) {
    startDist = -1;
    return;
  }
  Vec2 a, b;
  // Fingers off the element only pause the pinch: startDist is kept, so it resumes from the same
  // start.
  if (!twoTouchesOnElement(*self, a, b)) return;
  const float d = (a - b).length();
  if (startDist < 0) {
    startDist = d;
    startScale = content->sceneObject().localScale.x;
    return;
  }
  Vec2 local;
  const Vec2 size = content->size();
  if (content->worldPointToLocal((a + b) * 0.5f, local) && size.x > 0 && size.y > 0) {
    const engine::Rect r = content->rect();
    // Done before the new scale is written, because the pivot's offset is computed from the
    // current one. With r.x = -200, width 400 and local.x = 100, the pivot becomes 0.75.
    SetPivot(content, {(local.x - r.x) / size.x, (local.y - r.y) / size.y});
  }
  if (startDist <= 0 || startScale <= 0) return;
  float lo = MIN_SCALE, hi = MAX_SCALE;
  if (lo > hi) {
    warnScaleLimitsOnce(warnedLimits_, "Zoomer on " + sceneObject().path(), lo, hi);
    lo = hi;
  }
  const float scale = std::clamp(startScale * d / startDist, lo, hi);
  content->sceneObject().localScale = {scale, scale, scale};
  if (syncFunc) {
    // The callback may replace or clear syncFunc while it runs; the copy keeps the running
    // function alive.
    const auto keep = syncFunc;
    keep();
  }
}

// --- ZoomScrollRect

void ZoomScrollRect::onBeginDrag(engine::PointerEventData& e) {
  if (engine::Input::instance().touchCount() <= 1) engine::ScrollView::onBeginDrag(e);
}

void ZoomScrollRect::onDrag(engine::PointerEventData& e) {
  if (engine::Input::instance().touchCount() <= 1) engine::ScrollView::onDrag(e);
}

}  // namespace morvane
