/*
 * Turns queued touches into handler calls on scene objects. Each touch event updates its finger's
 * PointerEventData, is raycast to the topmost hit, and then goes through press, move or release,
 * which share that record and report hover changes through one common path. Handlers may destroy
 * or move objects, so objects are held in Refs and read again after handlers have run. The
 * selection is shared by all fingers; typed text goes to it once the touches have been applied,
 * and the per-frame update of the selected object comes last.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
// Kept together with the runtime it was made for, so that a system left from another runtime is
// recognised and replaced.
Ref<EventSystem>& currentRef() {
  static Ref<EventSystem> ref;
  return ref;
}
Runtime*& currentRuntime() {
  static Runtime* runtime = nullptr;
  return runtime;
}

// Starts at the parent, so a mask on the graphic's own object does not clip that graphic. A mask
// whose object has no UIElement clips nothing.
bool passesMasks(const Graphic& g, Vec2 screen) {
  for (const SceneObject* o = g.sceneObject().parent(); o; o = o->parent())
    if (auto* mask = o->getComponent<RectMask>(); mask && mask->isActiveAndEnabled())
      if (auto* e = o->getComponent<UIElement>(); e && !e->containsScreenPoint(screen))
        return false;
  return true;
}
}  // namespace

EventSystem& EventSystem::current() {
  Runtime& rt = Runtime::current();
  Ref<EventSystem>& ref = currentRef();
  // A system already marked for destruction counts as gone, so callers do not get one that is
  // about to disappear.
  if (!ref.get() || currentRuntime() != &rt || ref->destroyPending()) {
    SceneObject& object = rt.scene().create("EventSystem");
    object.keepAcrossLoads();
    ref = Ref<EventSystem>(&object.addComponent<EventSystem>());
    currentRuntime() = &rt;
  }
  return *ref;
}

std::vector<Graphic*> EventSystem::raycastAll(Vec2 screen) const {
  std::vector<Graphic*> hits;
  auto canvases = Canvas::rootCanvases();
  // Later canvases (higher sorting order) are on top.
  for (auto c = canvases.rbegin(); c != canvases.rend(); ++c) {
    auto graphics = (*c)->graphicsInDrawOrder();
    // Both loops run backwards because canvases and graphics are listed bottom to top; the first
    // hit is therefore the topmost one.
    for (auto g = graphics.rbegin(); g != graphics.rend(); ++g) {
      Graphic& graphic = **g;
      if (!graphic.raycastTarget) continue;
      if (!graphic.isRaycastLocationValid(screen)) continue;
      if (!CanvasGroup::blocksRaycastsOf(graphic.sceneObject())) continue;
      if (!passesMasks(graphic, screen)) continue;
      hits.push_back(&graphic);
    }
  }
  return hits;
}

SceneObject* EventSystem::raycast(Vec2 screen) const {
  auto hits = raycastAll(screen);
  return hits.empty() ? nullptr : &hits.front()->sceneObject();
}

// Selecting the object that is already selected raises no events. During onDeselect
// currentSelected() still gives the old object; during onSelect it gives the new one. Null just
// clears the selection.
void EventSystem::setSelected(SceneObject* object) {
  if (selected_.get() == object) return;
  PointerEventData e;
  if (SceneObject* old = selected_.get())
    executeHandlers<DeselectHandler>(old, [&](DeselectHandler& h) { h.onDeselect(e); });
  selected_ = Ref<SceneObject>(object);
  if (object) executeHandlers<SelectHandler>(object, [&](SelectHandler& h) { h.onSelect(e); });
}

// A finger's record is erased when it lifts, so this is false for a pointer that is no longer
// down.
bool EventSystem::isPointerOverObject(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.pointerEnter.get() != nullptr;
}

const PointerEventData* EventSystem::pointer(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second;
}

void EventSystem::onUpdate() {
  // Input comes first, so an object selected by a touch in this frame also gets its first
  // onUpdateSelected in this frame.
  processInput();
  if (SceneObject* s = selected_.get()) {
    PointerEventData e;
    executeHandlers<UpdateSelectedHandler>(
        s, [&](UpdateSelectedHandler& h) { h.onUpdateSelected(e); });
  }
}

void EventSystem::processInput() {
  Input& input = Input::instance();
  input.beginFrame();
  Runtime* rt = Runtime::currentOrNull();
  // Without a running engine the time stays 0 and several fingers are accepted.
  const double now = rt ? rt->time().unscaledTime : 0;
  const bool multiTouch = !rt || rt->profile().screen.multiTouch;
  while (input.hasPending()) {
    const TouchEvent event = input.takePending();
    const Touch* applied = input.apply(event, now, multiTouch);
    if (!applied) continue;
    const Touch touch = *applied;
    PointerEventData& p = pointers_[event.finger];
    p.pointerId = event.finger;
    // A new press has no earlier position to measure from, so its delta is zero. For the other
    // kinds this must run before the position is overwritten on the next line.
    p.delta = event.kind == TouchEvent::Kind::Down ? Vec2{} : touch.position - p.position;
    p.position = touch.position;
    p.used = false;
    // Raycast per event rather than once per frame, because the handlers of an earlier event may
    // have changed what lies under the point.
    SceneObject* hit = raycast(touch.position);
    p.currentRaycast = Ref<SceneObject>(hit);
    switch (event.kind) {
      case TouchEvent::Kind::Down:
        press(p, hit);
        break;
      case TouchEvent::Kind::Move:
        move(p, hit);
        break;
      case TouchEvent::Kind::Up:
        // A finger may lift at a place no Move reported. Moving there first updates hover and
        // drag, so a single 12-pixel jump on lifting still begins a drag at the default threshold
        // of 10.
        if (p.delta.x != 0 || p.delta.y != 0) move(p, hit);
        release(p, hit);
        pointers_.erase(event.finger);
        break;
    }
  }
  // After the touches: a tap and the text typed in the same frame reach the field it opened.
  while (input.hasPendingText()) {
    const TextInputEvent event = input.takePendingText();
    bool taken = false;
    if (SceneObject* s = selected_.get())
      executeHandlers<TextInputHandler>(s, [&](TextInputHandler& h) {
        // Once one component takes the text, the remaining ones on the object are not asked.
        if (!taken) taken = h.onTextInput(event);
      });
    if (!taken) EngineLog::instance().log("text input: no text field is being edited; ignored");
  }
}

// Only the parts of the two parent chains that differ get events. Going from A/B/C to A/B/D exits
// C and enters D; A and B hear nothing. A null target exits the whole old chain.
void EventSystem::hover(PointerEventData& p, SceneObject* target) {
  SceneObject* old = p.pointerEnter.get();
  if (old == target) return;
  // The lowest object both chains share is neither left nor entered.
  SceneObject* common = nullptr;
  for (SceneObject* a = old; a && !common; a = a->parent())
    for (SceneObject* b = target; b; b = b->parent())
      if (a == b) {
        common = a;
        break;
      }
  for (SceneObject* o = old; o && o != common;) {
    // The parent is looked up before the exit handlers run, since they may destroy this object. If
    // the parent is destroyed as well, the Ref yields null and the walk ends.
    const Ref<SceneObject> next(o->parent());
    executeHandlers<PointerExitHandler>(o, [&](PointerExitHandler& h) { h.onPointerExit(p); });
    o = next.get();
  }
  // Set between the exits and the enters, so enter handlers that query the pointer already see the
  // new target.
  p.pointerEnter = Ref<SceneObject>(target);
  // The chain is collected before any enter handler runs, so reparenting by a handler cannot
  // change who is entered; objects destroyed meanwhile are skipped.
  std::vector<Ref<SceneObject>> entered;
  for (SceneObject* o = target; o && o != common; o = o->parent()) entered.emplace_back(o);
  for (auto& o : entered)
    if (SceneObject* obj = o.get())
      executeHandlers<PointerEnterHandler>(obj,
                                           [&](PointerEnterHandler& h) { h.onPointerEnter(p); });
}

void EventSystem::press(PointerEventData& p, SceneObject* hit) {
  p.eligibleForClick = true;
  p.delta = {};
  p.dragging = false;
  p.useDragThreshold = true;
  p.pressPosition = p.position;
  p.pressRaycast = Ref<SceneObject>(hit);
  hover(p, hit);
  // A press elsewhere moves the selection away from the selected object.
  SceneObject* selectable = handlerObject<SelectHandler>(hit);
  // A press on nothing selectable gives null here and so clears the selection.
  if (selected_.get() != selectable) setSelected(selectable);
  SceneObject* down = handlerObject<PointerDownHandler>(hit);
  if (down)
    executeHandlers<PointerDownHandler>(down, [&](PointerDownHandler& h) { h.onPointerDown(p); });
  // Without a down handler the click handler takes the press.
  if (!down) down = handlerObject<PointerClickHandler>(hit);
  const double now = Runtime::currentOrNull() ? Runtime::current().time().unscaledTime : 0;
  if (down && down == p.lastPress.get() && now - p.clickTime < 0.3)
    ++p.clickCount;
  else
    p.clickCount = 1;
  p.clickTime = now;
  p.pointerPress = Ref<SceneObject>(down);
  p.rawPointerPress = Ref<SceneObject>(hit);
  // The drag handler is looked up separately from the press handler, so a child can take the press
  // while an ancestor takes the drag.
  SceneObject* drag = handlerObject<DragHandler>(hit);
  p.pointerDrag = Ref<SceneObject>(drag);
  if (drag)
    executeHandlers<InitializePotentialDragHandler>(
        drag, [&](InitializePotentialDragHandler& h) { h.onInitializePotentialDrag(p); });
}

// Hover is updated even when nothing can be dragged. The move that crosses the threshold delivers
// both onBeginDrag and the first onDrag.
void EventSystem::move(PointerEventData& p, SceneObject* hit) {
  hover(p, hit);
  SceneObject* drag = p.pointerDrag.get();
  if (!drag) return;
  if (!p.dragging) {
    const Vec2 moved = p.position - p.pressPosition;
    // Distance is measured from the press position, not from the last move, so slow movement adds
    // up. With a threshold of 10, an offset of (6, 8) has length 10 and begins the drag; (6, 7),
    // about 9.2, does not.
    if (p.useDragThreshold && moved.length() < pixelDragThreshold) return;
    executeHandlers<BeginDragHandler>(drag, [&](BeginDragHandler& h) { h.onBeginDrag(p); });
    p.dragging = true;
  }
  // The begin-drag handlers may have destroyed the dragged object.
  if (!p.pointerDrag.get()) return;
  // When a different object took the press, it is released here and loses its click. An object
  // that takes both keeps its press, so letting go over it still counts as a click.
  if (p.pointerPress.get() != p.pointerDrag.get()) {
    if (SceneObject* pressed = p.pointerPress.get())
      executeHandlers<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.onPointerUp(p); });
    p.eligibleForClick = false;
    p.pointerPress = {};
    p.rawPointerPress = {};
  }
  if (SceneObject* d = p.pointerDrag.get())
    executeHandlers<DragHandler>(d, [&](DragHandler& h) { h.onDrag(p); });
}

void EventSystem::release(PointerEventData& p, SceneObject* hit) {
  SceneObject* pressed = p.pointerPress.get();
  if (pressed)
    executeHandlers<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.onPointerUp(p); });
  SceneObject* clickTarget = handlerObject<PointerClickHandler>(hit);
  // Read again because an up handler may have destroyed the pressed object.
  pressed = p.pointerPress.get();
  // Click and drop exclude each other: a drop is only considered when the release was not a click.
  if (pressed && pressed == clickTarget && p.eligibleForClick)
    executeHandlers<PointerClickHandler>(pressed,
                                         [&](PointerClickHandler& h) { h.onPointerClick(p); });
  else if (p.dragging && p.pointerDrag.get())
    if (SceneObject* drop = handlerObject<DropHandler>(hit))
      executeHandlers<DropHandler>(drop, [&](DropHandler& h) { h.onDrop(p); });
  p.eligibleForClick = false;
  p.lastPress = p.pointerPress;
  p.pointerPress = {};
  p.rawPointerPress = {};
  // End-drag handlers run while the dragging flag and pointerDrag are still set; both are cleared
  // afterwards.
  if (p.dragging)
    if (SceneObject* d = p.pointerDrag.get())
      executeHandlers<EndDragHandler>(d, [&](EndDragHandler& h) { h.onEndDrag(p); });
  p.dragging = false;
  p.pointerDrag = {};
  // A lifted finger hovers nothing.
  hover(p, nullptr);
}

}  // namespace morvane::engine
