#pragma once

#include <string>

#include "engine/component.h"
#include "engine/ui/pointer_handlers.h"
#include "luabind/ref.h"

namespace morvane {

// Repeats a script function while held: the first repeat a tenth of the interval after the
// press, then every interval (game time). Held past autoStartTime it switches to automatic mode,
// which keeps repeating after release until StopAuto or the next press.
class ContinuallyPress : public engine::Component,
                         public engine::PointerDownHandler,
                         public engine::PointerUpHandler,
                         public engine::PointerExitHandler,
                         public engine::PointerClickHandler {
 public:
  ContinuallyPress() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "ContinuallyPress"; }

  float triggerInterval = 1;
  bool onlyAuto = false;
  float autoStartTime = -1;  // not above 0: no automatic mode
  bool autoPressing = false;
  luabind::LuaFunction onStartAuto, onEndAuto, pressFunc;
  float totalPressTime = 0;
  float pressTime = 0;
  bool pressed = false;

  bool IsEnable() const { return isEnable_; }
  void SetIsEnable(bool on);
  float TriggerInterval() const { return triggerInterval; }
  void SetTriggerInterval(float interval);
  void SetTrigger(luabind::LuaFunction func) { pressFunc = std::move(func); }
  void SetAutoPress(float startTime, luabind::LuaFunction startFunc, luabind::LuaFunction endFunc);
  void StopAuto();
  // One frame of game time (the update passes the frame's delta).
  void step(float delta);

  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onPointerExit(engine::PointerEventData& e) override;
  void onPointerClick(engine::PointerEventData& e) override;

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  void call(const luabind::LuaFunction& fn, const char* what);
  bool isEnable_ = true;
};

// Calls onLongPress with the element's object once the press has lasted durationThreshold
// seconds of game time.
class LongPress : public engine::Component,
                  public engine::PointerDownHandler,
                  public engine::PointerUpHandler,
                  public engine::PointerEnterHandler,
                  public engine::PointerExitHandler {
 public:
  LongPress() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "LongPress"; }

  // The object's LongPress, added when it has none.
  static LongPress* Get(engine::SceneObject* object);

  float durationThreshold = 0.5f;
  luabind::LuaFunction onLongPress;
  bool isPointerDown = false;
  bool longPressTriggered = false;
  double timePressStarted = 0;

  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onPointerEnter(engine::PointerEventData&) override {}
  void onPointerExit(engine::PointerEventData&) override {}
  // One frame at game time `now` (the update passes the frame's).
  void step(double now);

 protected:
  void onUpdate() override;
  void onDestroy() override { onLongPress.release(); }
};

// A click toggles an automatic repeat of pressFunc every triggerInterval (game time).
class AutoBtn : public engine::Component, public engine::PointerClickHandler {
 public:
  AutoBtn() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "AutoBtn"; }

  float triggerInterval = 1;
  float pressTime = 0;
  bool autoPressing = false;
  luabind::LuaFunction onStartAuto, onEndAuto, pressFunc;

  void SetAutoPress(float interval, luabind::LuaFunction autoFunc, luabind::LuaFunction startFunc,
                    luabind::LuaFunction endFunc);
  void StartAuto();
  void StopAuto();
  void step(float delta);
  void onPointerClick(engine::PointerEventData& e) override;

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  void call(const luabind::LuaFunction& fn, const char* what);
};

// Press, long press (after pressThreshold seconds of game time) and click of one element, each
// reported with the element's object.
class GestureClick : public engine::Component,
                     public engine::PointerDownHandler,
                     public engine::PointerUpHandler,
                     public engine::PointerExitHandler,
                     public engine::PointerClickHandler {
 public:
  GestureClick() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "GestureClick"; }

  float pressThreshold = 2;
  luabind::LuaFunction onClick, onLongPress, onHold, onClickExit;
  bool isPointerDown = false;
  bool longPressTriggered = false;
  double timePressStarted = 0;

  void AddClick(luabind::LuaFunction click, luabind::LuaFunction longPress,
                luabind::LuaFunction hold, luabind::LuaFunction clickExit);
  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onPointerExit(engine::PointerEventData& e) override;
  void onPointerClick(engine::PointerEventData& e) override;
  // One frame at game time `now` (the update passes the frame's).
  void step(double now);

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  void call(const luabind::LuaFunction& fn, const char* what);
  void release();
};

}  // namespace morvane
