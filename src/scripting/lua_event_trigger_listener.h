#pragma once

#include <string>

#include "engine/component.h"
#include "engine/scene_object.h"
#include "engine/ui/pointer_handlers.h"
#include "luabind/ref.h"

namespace morvane {

// Forwards the pointer events of one scene object to Lua functions the scripts assign. A press
// is tracked (and a long press detected) only while an onPress function is assigned.
class LuaEventTriggerListener : public engine::Component,
                                public engine::PointerClickHandler,
                                public engine::PointerEnterHandler,
                                public engine::PointerExitHandler,
                                public engine::PointerDownHandler,
                                public engine::PointerUpHandler,
                                public engine::SelectHandler,
                                public engine::UpdateSelectedHandler,
                                public engine::BeginDragHandler,
                                public engine::DragHandler,
                                public engine::EndDragHandler {
 public:
  LuaEventTriggerListener() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "LuaEventTriggerListener"; }

  // The object's listener, attached first if it has none; null for no object.
  static LuaEventTriggerListener* Get(engine::SceneObject* go);

  // The scripts' onClick, onEnter, ... (bound under those names).
  luabind::LuaFunction luaOnClick, luaOnEnter, luaOnExit, luaOnPress, luaOnLongPress, luaOnSelect,
      luaOnUpdateSelect, luaOnDrag, luaOnBeginDrag, luaOnEndDrag;
  float durationThreshold = 0.35f;

  bool isPointerDown = false;
  bool longPressTriggered = false;
  double timePressStarted = 0;

  void onPointerClick(engine::PointerEventData& e) override;
  void onPointerEnter(engine::PointerEventData& e) override;
  void onPointerExit(engine::PointerEventData& e) override;
  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onSelect(engine::PointerEventData& e) override;
  void onUpdateSelected(engine::PointerEventData& e) override;
  void onBeginDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  void callWithObject(const luabind::LuaFunction& f);
  void callWithData(const luabind::LuaFunction& f, const engine::PointerEventData& e);
};

}  // namespace morvane
