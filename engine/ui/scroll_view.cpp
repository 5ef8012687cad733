/*
 * Moves a content element inside a viewport by dragging, inertia and edge correction. A drag
 * records its starting point, then places the content relative to it; once the drag ends, the late
 * update moves the content by spring or by decaying velocity. Both paths measure the content in
 * the viewport's local units and ask offsetFor() how far it has left an edge. The late update also
 * samples the drag speed that inertia uses later, and reports movement.
 */
#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
float& at(Vec2& v, int axis) {
  return axis == 0 ? v.x : v.y;
}
float alongAxis(Vec2 v, int axis) {
  return axis == 0 ? v.x : v.y;
}

// Past an edge the content follows the pointer less and less.
float rubberDelta(float over, float viewSize) {
  // The result grows with the overshoot but stays below viewSize: 100 past the edge of a view 200
  // long gives about 43.
  if (viewSize <= 0) return over;
  return (1 - 1 / ((std::fabs(over) * 0.55f / viewSize) + 1)) * viewSize *
         (over < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards target (the engines' usual smooth damping).
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float e = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // A step that passes the target lands exactly on it and ends with velocity 0, so the spring does
  // not swing back.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0;
  }
  return out;
}
}  // namespace

void ScrollView::resolvePaths() {
  auto find = [&](const std::string& path) -> UIElement* {
    SceneObject* o = path.empty() ? nullptr : sceneObject().findChild(path);
    return o ? o->getComponent<UIElement>() : nullptr;
  };
  // Only null pointers are looked up, so an element set directly wins over its path, and a failed
  // lookup is tried again on the next call.
  if (!content) content = find(contentPath);
  if (!viewport) viewport = find(viewportPath);
}

UIElement* ScrollView::view() const {
  return viewport ? viewport : sceneObject().getComponent<UIElement>();
}

Rect ScrollView::viewBounds() const {
  UIElement* v = view();
  return v ? v->rect() : Rect{};
}

Rect ScrollView::contentBounds() const {
  UIElement* v = view();
  if (!content || !v) return {};
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  // Taking the extremes of all the mapped corners gives an upright box even when the content is
  // rotated or scaled against the viewport.
  for (Vec2 w : content->worldCorners()) {
    Vec2 p;
    if (!v->worldPointToLocal(w, p)) return {};
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  Rect b{x0, y0, x1 - x0, y1 - y0};
  // Content smaller than the view is treated as the view's size about its pivot, so it rests
  // where its pivot puts it.
  const Rect vb = viewBounds();
  const Vec2 pivot = content->pivot();
  // Content 40 wide in a view of 100 with pivot 0.5 has its box moved 30 to the left and widened
  // to 100.
  if (b.width < vb.width) {
    b.x -= (vb.width - b.width) * pivot.x;
    b.width = vb.width;
  }
  if (b.height < vb.height) {
    b.y -= (vb.height - b.height) * pivot.y;
    b.height = vb.height;
  }
  return b;
}

// Returns the shift that closes the gap left at an edge once the content has moved by delta. With
// the view at 0 to 100 and the content at 0 to 300, a delta of 20 leaves a gap on the left and
// gives -20. The content box is at least as large as the view, so one axis cannot have gaps at
// both ends.
Vec2 ScrollView::offsetFor(Vec2 delta) const {
  Vec2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  const Rect c = contentBounds(), v = viewBounds();
  const float minX = c.x + delta.x, maxX = c.xMax() + delta.x;
  const float minY = c.y + delta.y, maxY = c.yMax() + delta.y;
  if (horizontal) {
    if (minX > v.x)
      offset.x = v.x - minX;
    else if (maxX < v.xMax())
      offset.x = v.xMax() - maxX;
  }
  if (vertical) {
    if (maxY < v.yMax())
      offset.y = v.yMax() - maxY;
    else if (minY > v.y)
      offset.y = v.y - minY;
  }
  return offset;
}

void ScrollView::setContentPosition(Vec2 position) {
  if (!content) return;
  Vec2 current = content->anchoredPosition();
  if (!horizontal) position.x = current.x;
  if (!vertical) position.y = current.y;
  if (position.x != current.x || position.y != current.y) content->setAnchoredPosition(position);
}

Vec2 ScrollView::normalizedPosition() const {
  const Rect c = contentBounds(), v = viewBounds();
  Vec2 n;
  // Content 300 wide starting at -50 in a view of 100 at 0 hides 200 and reads 50 / 200 = 0.25.
  if (c.width - v.width > 0.001f) n.x = (v.x - c.x) / (c.width - v.width);
  if (c.height - v.height > 0.001f) n.y = (v.y - c.y) / (c.height - v.height);
  return n;
}

// Inverse of normalizedPosition(): 0.25 with 200 hidden puts the content's start 50 before the
// view's. The value is not clamped and the horizontal and vertical switches are not consulted.
// Velocity on the axis is cleared so that inertia does not carry the content away again.
void ScrollView::setNormalizedPositionOnAxis(float value, int axis) {
  if (!content) return;
  const Rect c = contentBounds(), v = viewBounds();
  const float hidden = axis == 0 ? c.width - v.width : c.height - v.height;
  const float contentMin = (axis == 0 ? v.x : v.y) - value * hidden;
  Vec2 position = content->anchoredPosition();
  at(position, axis) += contentMin - (axis == 0 ? c.x : c.y);
  if (std::fabs(alongAxis(position, axis) - alongAxis(content->anchoredPosition(), axis)) >
      0.0001f) {
    content->setAnchoredPosition(position);
    at(velocity, axis) = 0;
  }
}

void ScrollView::setNormalizedPosition(Vec2 value) {
  setNormalizedPositionOnAxis(value.x, 0);
  setNormalizedPositionOnAxis(value.y, 1);
}

void ScrollView::onInitializePotentialDrag(PointerEventData&) {
  velocity = {};
}

void ScrollView::onBeginDrag(PointerEventData& e) {
  resolvePaths();
  UIElement* v = view();
  if (!v || !content) return;
  if (!v->worldPointToLocal(e.position, pointerStart_)) return;
  contentStart_ = content->anchoredPosition();
  dragging_ = true;
}

void ScrollView::onDrag(PointerEventData& e) {
  UIElement* v = view();
  if (!dragging_ || !v || !content) return;
  Vec2 local;
  if (!v->worldPointToLocal(e.position, local)) return;
  // Measured from the start of the drag rather than the last event, so corrections at an edge do
  // not accumulate.
  Vec2 position = contentStart_ + (local - pointerStart_);
  // contentBounds() reflects where the content is now, so the delta is taken from its current
  // position, not from contentStart_.
  const Vec2 offset = offsetFor(position - content->anchoredPosition());
  position = position + offset;
  if (movementType == MovementType::Elastic) {
    const Rect vb = viewBounds();
    if (offset.x != 0) position.x -= rubberDelta(offset.x, vb.width);
    if (offset.y != 0) position.y -= rubberDelta(offset.y, vb.height);
  }
  setContentPosition(position);
}

void ScrollView::onEndDrag(PointerEventData&) {
  dragging_ = false;
}

void ScrollView::onLateUpdate() {
  resolvePaths();
  if (!content) return;
  Runtime* rt = Runtime::currentOrNull();
  const float dt = rt ? static_cast<float>(rt->time().unscaledDeltaTime) : 0;
  const Vec2 offset = offsetFor({});
  if (!dragging_ && (offset.x != 0 || offset.y != 0 || velocity.x != 0 || velocity.y != 0) &&
      dt > 0) {
    Vec2 position = content->anchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      if (movementType == MovementType::Elastic && alongAxis(offset, axis) != 0) {
        // The spring aims at the position plus its offset, the place where the edges meet again,
        // with elasticity as the smoothing time.
        float speed = alongAxis(velocity, axis);
        at(position, axis) =
            smoothDamp(alongAxis(position, axis),
                       alongAxis(position, axis) + alongAxis(offset, axis), speed, elasticity, dt);
        if (std::fabs(speed) < 1) speed = 0;
        at(velocity, axis) = speed;
      } else if (inertia) {
        // The rate is the share of speed kept after one second, whatever the frame rate: at 0.135,
        // a speed of 1000 drops to 135.
        at(velocity, axis) *= std::pow(decelerationRate, dt);
        if (std::fabs(alongAxis(velocity, axis)) < 1) at(velocity, axis) = 0;
        at(position, axis) += alongAxis(velocity, axis) * dt;
      } else {
        at(velocity, axis) = 0;
      }
    }
    if (movementType == MovementType::Clamped)
      position = position + offsetFor(position - content->anchoredPosition());
    setContentPosition(position);
  }
  const Vec2 now = content->anchoredPosition();
  if (dragging_ && inertia && dt > 0 && hasPrevious_) {
    const Vec2 fresh = (now - previous_) * (1 / dt);
    // Blending evens out jerky pointer movement: a 0.02 s frame takes a fifth of the new speed,
    // and frames of 0.1 s or longer take all of it.
    const float k = std::min(dt * 10, 1.0f);
    velocity = velocity + (fresh - velocity) * k;
  }
  // The first update only records a position. As now was read before the call, a move made by a
  // listener is noticed on the next update.
  if (hasPrevious_ && (now.x != previous_.x || now.y != previous_.y))
    onValueChanged.invoke(normalizedPosition());
  previous_ = now;
  hasPrevious_ = true;
}

}  // namespace morvane::engine
