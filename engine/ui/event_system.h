#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_event_data.h"

namespace morvane::engine {

class Graphic;

// The pointer-event system: each update it applies the queued touches of Input, raycasts each
// touch to the topmost graphic that takes pointer events, and delivers the events in this
// order:
//   press:   enter (when the hovered object changes), deselect/select, down,
//            initialize-potential-drag
//   move:    exit/enter, begin drag (once past the drag threshold), drag; a press on another
//            object than the drag's is released (up, no click) when the drag begins
//   release: up, click (when released over the object that took the press), drop, end drag,
//            exit
// Each finger is its own pointer (pointer id = finger id) with its own press, drag and hover, so
// several fingers press, drag and click different objects at once; with the screen's
// multi-touch off only the first finger down counts until it lifts.
// A handler is the first object from the one hit up through its ancestors with an enabled
// component implementing the handler interface. One exists per running engine, on a kept
// object named "EventSystem".
class EventSystem : public Component {
 public:
  EventSystem() : Component(FrameHooks::Update) {}
  std::string typeName() const override { return "EventSystem"; }

  // The running engine's pointer-event system, created on first use.
  static EventSystem& current();

  // Screen pixels a press must move before a drag begins.
  float pixelDragThreshold = 10;

  // The graphics under a screen point, topmost first: active, enabled, raycast targets, inside
  // their rectangle (and the graphic's own hit test), not under a canvas group that lets
  // pointers through, and not clipped by a rectangle mask above them.
  std::vector<Graphic*> raycastAll(Vec2 screen) const;
  SceneObject* raycast(Vec2 screen) const;

  SceneObject* currentSelected() const { return selected_.get(); }
  void setSelected(SceneObject* object);
  bool isPointerOverObject(int pointerId = 0) const;
  const PointerEventData* pointer(int pointerId) const;

  // Applies queued touches now (the update does this every frame).
  void processInput();

 protected:
  void onUpdate() override;

 private:
  void press(PointerEventData& p, SceneObject* hit);
  void move(PointerEventData& p, SceneObject* hit);
  void release(PointerEventData& p, SceneObject* hit);
  void hover(PointerEventData& p, SceneObject* target);

  std::map<int, PointerEventData> pointers_;
  Ref<SceneObject> selected_;
};

// Finds the handler object (the hit object or its nearest ancestor with an enabled component
// implementing H); null when none.
template <class H>
SceneObject* handlerObject(SceneObject* from) {
  for (SceneObject* o = from; o; o = o->parent()) {
    for (std::size_t i = 0; i < o->componentCount(); ++i) {
      Component& c = o->component(i);
      if (!c.destroyPending() && c.isActiveAndEnabled() && dynamic_cast<H*>(&c)) return o;
    }
  }
  return nullptr;
}

// Calls fn on every enabled component of the object implementing H; false when none did.
template <class H, class F>
bool executeHandlers(SceneObject* object, F fn) {
  if (!object) return false;
  bool any = false;
  const Ref<SceneObject> keep(object);
  for (std::size_t i = 0; keep.get() && i < object->componentCount(); ++i) {
    Component& c = object->component(i);
    if (c.destroyPending() || !c.isActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<H*>(&c)) {
      any = true;
      fn(*h);
    }
  }
  return any;
}

}  // namespace morvane::engine
