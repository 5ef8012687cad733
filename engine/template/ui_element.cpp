/*
 * Works out the size and place of a UI element from its anchors, pivot and size delta, relative to
 * the nearest ancestor that has an element too. Results are computed on demand by walking up the
 * parents, with nothing cached. rect gives the box around the pivot, placement the pivot's
 * position and scale, and worldRect joins the two.
 */
#include "engine/template/ui_element.h"

#include "engine/scene_object.h"

namespace morvane::engine {

UIElement* UIElement::parentElement() const {
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent())
    if (auto* element = up->getComponent<UIElement>()) return element;
  return nullptr;
}

Vec2 UIElement::parentSize() const {
  const UIElement* parent = parentElement();
  if (!parent) return {};
  const Rect r = parent->rect();
  return {r.width, r.height};
}

Rect UIElement::rect() const {
  const Vec2 parent = parentSize();
  // Anchors 0 and 1 in a parent 200 wide with a delta of -20 give a width of 180; equal anchors
  // leave just the delta.
  const Vec2 size{(anchorMax.x - anchorMin.x) * parent.x + sizeDelta.x,
                  (anchorMax.y - anchorMin.y) * parent.y + sizeDelta.y};
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

// Solves rect's sum for the delta, so a stretched element still follows later changes of its
// parent's size.
void UIElement::setSize(Vec2 size) {
  const Vec2 parent = parentSize();
  sizeDelta = {size.x - (anchorMax.x - anchorMin.x) * parent.x,
               size.y - (anchorMax.y - anchorMin.y) * parent.y};
}

UIElement::Placement UIElement::placement() const {
  const Vec3 own = sceneObject().localScale;
  const UIElement* parent = parentElement();
  if (!parent) return {anchoredPosition, {own.x, own.y}};
  const Placement up = parent->placement();
  const Rect box = parent->rect();
  // The anchor box's reference point in the parent's units (relative to the parent's pivot).
  const Vec2 anchorLow{box.x + box.width * anchorMin.x, box.y + box.height * anchorMin.y};
  const Vec2 anchorHigh{box.x + box.width * anchorMax.x, box.y + box.height * anchorMax.y};
  const Vec2 local{lerp(anchorLow.x, anchorHigh.x, pivot.x) + anchoredPosition.x,
                   lerp(anchorLow.y, anchorHigh.y, pivot.y) + anchoredPosition.y};
  // The element's own scale is passed on but does not move its pivot: a local x of 10 under a
  // parent scale of 2 adds 20.
  return {{up.pivotPosition.x + local.x * up.scale.x, up.pivotPosition.y + local.y * up.scale.y},
          {up.scale.x * own.x, up.scale.y * own.y}};
}

Rect UIElement::worldRect() const {
  const Placement at = placement();
  const Rect r = rect();
  return {at.pivotPosition.x + r.x * at.scale.x, at.pivotPosition.y + r.y * at.scale.y,
          r.width * at.scale.x, r.height * at.scale.y};
}

}  // namespace morvane::engine
