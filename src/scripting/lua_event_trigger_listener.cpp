/*
 * Routes the engine's pointer callbacks on one object to the Lua functions held in its fields,
 * passing either the object or a copy of the event. Press and release keep the state that onUpdate
 * polls to detect a long press, and a detected long press in turn holds back the click.
 * Destruction drops the function references.
 */
#include "src/scripting/lua_event_trigger_listener.h"

#include "engine/runtime.h"

namespace morvane {

namespace {
double now() {
  return engine::Runtime::current().time().realtimeSinceStartup;
}
}  // namespace

LuaEventTriggerListener* LuaEventTriggerListener::Get(engine::SceneObject* go) {
  if (!go) return nullptr;
  if (auto* listener = go->getComponent<LuaEventTriggerListener>()) return listener;
  return &go->addComponent<LuaEventTriggerListener>();
}

void LuaEventTriggerListener::callWithObject(const luabind::LuaFunction& f) {
  if (!f.isFunction()) return;
  luabind::LuaFunction keep = f;  // the call may reassign the field
  keep.call(&sceneObject());
}

void LuaEventTriggerListener::callWithData(const luabind::LuaFunction& f,
                                           const engine::PointerEventData& e) {
  if (!f.isFunction()) return;
  luabind::LuaFunction keep = f;
  keep.call(engine::PointerEventData(e));  // a copy the script owns
}

void LuaEventTriggerListener::onPointerClick(engine::PointerEventData&) {
  // The flag stays set after release and is cleared by the next tracked press, so the click that
  // ends a long press is not reported.
  if (longPressTriggered) return;
  callWithObject(luaOnClick);
}

void LuaEventTriggerListener::onPointerEnter(engine::PointerEventData&) {
  callWithObject(luaOnEnter);
}

void LuaEventTriggerListener::onPointerExit(engine::PointerEventData&) {
  callWithObject(luaOnExit);
}

void LuaEventTriggerListener::onPointerDown(engine::PointerEventData&) {
  if (!luaOnPress.isFunction()) return;
  luabind::LuaFunction keep = luaOnPress;
  keep.call(&sceneObject(), true);
  // The clock starts after the script returns, so time spent in it does not count towards the long
  // press.
  timePressStarted = now();
  isPointerDown = true;
  longPressTriggered = false;
}

void LuaEventTriggerListener::onPointerUp(engine::PointerEventData&) {
  if (!luaOnPress.isFunction()) return;
  luabind::LuaFunction keep = luaOnPress;
  keep.call(&sceneObject(), false);
  isPointerDown = false;
}

void LuaEventTriggerListener::onSelect(engine::PointerEventData&) {
  callWithObject(luaOnSelect);
}

void LuaEventTriggerListener::onUpdateSelected(engine::PointerEventData&) {
  callWithObject(luaOnUpdateSelect);
}

void LuaEventTriggerListener::onBeginDrag(engine::PointerEventData& e) {
  callWithData(luaOnBeginDrag, e);
}

void LuaEventTriggerListener::onDrag(engine::PointerEventData& e) {
  callWithData(luaOnDrag, e);
}

void LuaEventTriggerListener::onEndDrag(engine::PointerEventData& e) {
  callWithData(luaOnEndDrag, e);
}

void LuaEventTriggerListener::onUpdate() {
  if (!isPointerDown || longPressTriggered) return;
  if (now() - timePressStarted <= durationThreshold) return;
  // Set before the call so that a press reports one long press; with the default threshold a hold
  // of 0.40 seconds gets here, one of 0.30 does not.
  longPressTriggered = true;
  callWithObject(luaOnLongPress);
}

void LuaEventTriggerListener::onDestroy() {
  for (auto* f : {&luaOnClick, &luaOnEnter, &luaOnExit, &luaOnPress, &luaOnLongPress, &luaOnSelect,
                  &luaOnUpdateSelect, &luaOnDrag, &luaOnBeginDrag, &luaOnEndDrag})
    *f = {};
}

}  // namespace morvane
