/*
 * Times presses and calls script functions for repeats, long presses and clicks. Pointer handlers
 * only set flags and timers or call a function directly, and the step methods, run from onUpdate,
 * decide when a timed call is due. The repeating components add up frame deltas, while the
 * long-press ones compare the current time with the time of the press. Flags change before the
 * matching script function runs, so a script that calls back in sees the new state.
 */
#include "src/ui/press_components.h"

#include <string>
#include <utility>

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
// Without a runtime the time stays 0, so no long press comes due.
double gameTime() {
  auto* rt = engine::Runtime::currentOrNull();
  return rt ? rt->time().time : 0;
}
float gameDelta() {
  auto* rt = engine::Runtime::currentOrNull();
  return rt ? static_cast<float>(rt->time().deltaTime) : 0;
}

// The label for error reports is passed as a function that builds it from type name, object path
// and slot.
template <class C>
void callOf(const C& c, const luabind::LuaFunction& fn, const char* what) {
  callScript(fn, [&] { return c.typeName() + " \"" + c.sceneObject().path() + "\" " + what; });
}
template <class C>
void callWithObject(C& c, const luabind::LuaFunction& fn, const char* what) {
  callScript(
      fn, [&] { return c.typeName() + " \"" + c.sceneObject().path() + "\" " + what; },
      &c.sceneObject());
}
}  // namespace

// ContinuallyPress

void ContinuallyPress::call(const luabind::LuaFunction& fn, const char* what) {
  callOf(*this, fn, what);
}

void ContinuallyPress::SetIsEnable(bool on) {
  isEnable_ = on;
  // Ends the press but leaves autoPressing set; step does nothing while disabled.
  if (!on) pressed = false;
}

void ContinuallyPress::SetTriggerInterval(float interval) {
  triggerInterval = interval;
  // Starting at 0.9 of the interval makes the first repeat come early: with 0.5 seconds the timer
  // starts at 0.45, so 0.05 seconds of holding are enough.
  pressTime = 0.9f * interval;
}

void ContinuallyPress::SetAutoPress(float startTime, luabind::LuaFunction startFunc,
                                    luabind::LuaFunction endFunc) {
  autoStartTime = startTime;
  onStartAuto = std::move(startFunc);
  onEndAuto = std::move(endFunc);
}

void ContinuallyPress::StopAuto() {
  if (!autoPressing) return;
  // Cleared before the call, so a StopAuto made inside the end function returns at once.
  autoPressing = false;
  call(onEndAuto, "onEndAuto");
}

void ContinuallyPress::onPointerDown(engine::PointerEventData&) {
  pressed = true;
  // The automatic mode outlives the release, and this reset is what lets step notice a new press
  // and end it.
  totalPressTime = 0;
  pressTime = 0.9f * triggerInterval;
}

void ContinuallyPress::onPointerUp(engine::PointerEventData&) {
  pressed = false;
  pressTime = 0;
}

void ContinuallyPress::onPointerExit(engine::PointerEventData&) {
  pressed = false;
  pressTime = 0;
}

void ContinuallyPress::onPointerClick(engine::PointerEventData&) {
  call(pressFunc, "pressFunc");
}

void ContinuallyPress::onUpdate() {
  step(gameDelta());
}

// With autoStartTime 2, a press enters the automatic mode once its summed deltas reach 2 and then
// repeats without the finger. A later press starts the sum again below 2, which ends the mode. An
// autoStartTime of zero or less turns this switching off.
void ContinuallyPress::step(float delta) {
  if (!pressFunc.isFunction() || !isEnable_ || !(pressed || autoPressing)) return;
  if (autoStartTime > 0) {
    totalPressTime += delta;
    if (totalPressTime >= autoStartTime && !autoPressing) {
      autoPressing = true;
      call(onStartAuto, "onStartAuto");
    } else if (totalPressTime < autoStartTime && autoPressing) {
      // The first frame of a new press ends the automatic mode of the last one.
      autoPressing = false;
      call(onEndAuto, "onEndAuto");
    }
  }
  pressTime += delta;
  if (pressTime >= triggerInterval) {
    // The surplus is dropped, not carried over, so a long frame yields one call and not several.
    pressTime = 0;
    // The timer runs and resets even when onlyAuto holds the call back.
    if (!onlyAuto || autoPressing) call(pressFunc, "pressFunc");
  }
}

void ContinuallyPress::onDestroy() {
  onStartAuto.release();
  onEndAuto.release();
  pressFunc.release();
}

// LongPress

LongPress* LongPress::Get(engine::SceneObject* object) {
  if (!object) return nullptr;
  if (auto* found = object->getComponent<LongPress>()) return found;
  return &object->addComponent<LongPress>();
}

void LongPress::onPointerDown(engine::PointerEventData&) {
  if (!enabled()) return;
  timePressStarted = gameTime();
  isPointerDown = true;
  longPressTriggered = false;
}

void LongPress::onPointerUp(engine::PointerEventData&) {
  if (enabled()) isPointerDown = false;
}

void LongPress::onUpdate() {
  step(gameTime());
}

void LongPress::step(double now) {
  if (!isPointerDown || longPressTriggered) return;
  // The comparison is strict: with a threshold of 1 and a press at 10.0, time 11.0 is not yet long
  // and 11.01 is.
  if (now - timePressStarted > durationThreshold) {
    // Set before the call so that one press reports once, however long it lasts.
    longPressTriggered = true;
    callWithObject(*this, onLongPress, "onLongPress");
  }
}

// AutoBtn

void AutoBtn::call(const luabind::LuaFunction& fn, const char* what) {
  callOf(*this, fn, what);
}

void AutoBtn::SetAutoPress(float interval, luabind::LuaFunction autoFunc,
                           luabind::LuaFunction startFunc, luabind::LuaFunction endFunc) {
  triggerInterval = interval;
  pressFunc = std::move(autoFunc);
  onStartAuto = std::move(startFunc);
  onEndAuto = std::move(endFunc);
}

void AutoBtn::StartAuto() {
  if (autoPressing) return;
  autoPressing = true;
  // A full timer makes the next step reach the interval whatever its delta.
  pressTime = triggerInterval;  // the first call comes on the next frame
  call(onStartAuto, "onStartAuto");
}

void AutoBtn::StopAuto() {
  if (!autoPressing) return;
  autoPressing = false;
  call(onEndAuto, "onEndAuto");
}

void AutoBtn::onPointerClick(engine::PointerEventData&) {
  if (autoPressing)
    StopAuto();
  else
    StartAuto();
}

void AutoBtn::onUpdate() {
  step(gameDelta());
}

void AutoBtn::step(float delta) {
  // The timer stands still while there is no function to repeat.
  if (!autoPressing || !pressFunc.isFunction()) return;
  pressTime += delta;
  if (pressTime >= triggerInterval) {
    pressTime = 0;
    call(pressFunc, "pressFunc");
  }
}

void AutoBtn::onDestroy() {
  onStartAuto.release();
  onEndAuto.release();
  pressFunc.release();
}

// GestureClick

void GestureClick::call(const luabind::LuaFunction& fn, const char* what) {
  callWithObject(*this, fn, what);
}

void GestureClick::AddClick(luabind::LuaFunction click, luabind::LuaFunction longPress,
                            luabind::LuaFunction hold, luabind::LuaFunction clickExit) {
  onClick = std::move(click);
  onLongPress = std::move(longPress);
  onHold = std::move(hold);
  onClickExit = std::move(clickExit);
}

void GestureClick::onPointerDown(engine::PointerEventData&) {
  if (!enabled()) return;
  isPointerDown = true;
  // The flag is cleared here and not at the release, because the click handler still needs it to
  // tell whether the press was long.
  longPressTriggered = false;
  timePressStarted = gameTime();
  call(onHold, "onHold");
}

void GestureClick::onUpdate() {
  step(gameTime());
}

void GestureClick::step(double now) {
  if (!isPointerDown || longPressTriggered) return;
  if (now - timePressStarted > pressThreshold) {
    longPressTriggered = true;
    call(onLongPress, "onLongPress");
  }
}

void GestureClick::onPointerClick(engine::PointerEventData&) {
  // Touches are always the primary button.
  if (!longPressTriggered) call(onClick, "onClick");
}

void GestureClick::onPointerUp(engine::PointerEventData&) {
  // A press ends once: the exit that follows a release (or the release after the finger slid
  // off) is not a second end.
  if (!enabled() || !isPointerDown) return;
  isPointerDown = false;
  call(onClickExit, "onClickExit");
}

// Sliding off ends the press early, so step can no longer turn it into a long one.
void GestureClick::onPointerExit(engine::PointerEventData&) {
  if (!enabled() || !isPointerDown) return;
  isPointerDown = false;
  call(onClickExit, "onClickExit");
}

// Lets go of the four script functions together, so a new function slot must be added here too.
void GestureClick::release() {
  onClick.release();
  onLongPress.release();
  onHold.release();
  onClickExit.release();
}

void GestureClick::onDestroy() {
  release();
}

}  // namespace morvane
