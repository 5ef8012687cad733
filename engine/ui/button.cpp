/*
 * Tracks whether the pointer is down on or inside the button and works out state and tint from
 * that on request. Pointer events set the two flags, while a click goes through press, which
 * checks interactability again before invoking onClick. Since nothing is cached, a change in a
 * parent group shows without an event.
 */
#include "engine/ui/button.h"

#include "engine/scene_object.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"

namespace morvane::engine {

namespace {
// Walks upwards from the object itself. An enabled group that is not interactable blocks even if
// it ignores its parents, since that is tested first.
bool groupsAllow(const SceneObject& o) {
  for (const SceneObject* up = &o; up; up = up->parent())
    if (auto* g = up->getComponent<CanvasGroup>(); g && g->enabled()) {
      if (!g->interactable) return false;
      if (g->ignoreParentGroups) break;
    }
  return true;
}
}  // namespace

void Button::setInteractable(bool on) {
  interactable_ = on;
  // Otherwise a button disabled while held would show as pressed when enabled again.
  if (!on) down_ = false;
}

Button::State Button::state() const {
  if (!interactable_ || !groupsAllow(sceneObject())) return State::Disabled;
  if (down_) return State::Pressed;
  if (inside_) return State::Highlighted;
  return State::Normal;
}

Color Button::stateColor() const {
  switch (state()) {
    case State::Normal:
      return normalColor;
    case State::Highlighted:
      return highlightedColor;
    case State::Pressed:
      return pressedColor;
    case State::Disabled:
      return disabledColor;
  }
  return normalColor;
}

void Button::press() {
  if (!isActiveAndEnabled() || !interactable_ || !groupsAllow(sceneObject())) return;
  onClick.invoke();
}

void Button::onPointerDown(PointerEventData&) {
  if (interactable_) down_ = true;
}
void Button::onPointerUp(PointerEventData&) {
  down_ = false;
}
void Button::onPointerEnter(PointerEventData&) {
  inside_ = true;
}
void Button::onPointerExit(PointerEventData&) {
  inside_ = false;
}
void Button::onPointerClick(PointerEventData&) {
  press();
}
void Button::onSelect(PointerEventData&) {}

}  // namespace morvane::engine
