#include "src/scripting/component_bindings.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/ui/pointer_event_data.h"
#include "luabind/luabind.h"
#include "src/scripting/lua_behaviour.h"
#include "src/scripting/lua_event_trigger_listener.h"
#include "src/scripting/ui_interface.h"

namespace morvane {

namespace {
using engine::SceneObject;
using luabind::Class;
using luabind::defaults;

void bindComponents(luabind::Interpreter& lua) {
  Class<engine::PointerEventData>(lua, "Engine.PointerEventData")
      .field("pointerId", &engine::PointerEventData::pointerId)
      .field("position", &engine::PointerEventData::position)
      .field("delta", &engine::PointerEventData::delta)
      .field("pressPosition", &engine::PointerEventData::pressPosition)
      .field("clickCount", &engine::PointerEventData::clickCount)
      .field("dragging", &engine::PointerEventData::dragging);

  using LB = LuaBehaviour;
  using luabind::LuaFunction;
  using luabind::LuaTable;
  Class<LB>(lua, "Morvane.LuaBehaviour")
      .base<View>()
      .method("RegisterLuaTable", &LB::RegisterLuaTable, defaults(false))
      .method("AddClick", [](LB& b, SceneObject* go, LuaFunction f,
                             LuaTable t) { b.AddClick(go, std::move(f), std::move(t)); })
      .method("AddClick",
              [](LB& b, SceneObject* go, LuaFunction f) { b.AddClick(go, std::move(f)); })
      .method("SpAddClick",
              [](LB& b, SceneObject* go, LuaFunction f) { b.SpAddClick(go, std::move(f)); })
      .method("RemoveClick", &LB::RemoveClick)
      .method("ClearClick", &LB::ClearClick)
      .method("RegisterAbName", &LB::RegisterAbName)
      .method("UnregisterAbName", &LB::UnregisterAbName)
      .method("OnClick", &LB::OnClick)
      .method("CheckValid", &LB::CheckValid)
      .property("luaTable", [](LB& b) { return b.luaTable; })
      .property("resumeUpdateEnable", [](LB& b) { return b.resumeUpdateEnable; })
      .property("updateRegistered", [](LB& b) { return b.updateRegistered; });

  using EL = LuaEventTriggerListener;
  Class<EL>(lua, "LuaEventTriggerListener")
      .base<engine::Component>()
      .staticMethod("Get", &EL::Get)
      .field("onClick", &EL::luaOnClick)
      .field("onEnter", &EL::luaOnEnter)
      .field("onExit", &EL::luaOnExit)
      .field("onPress", &EL::luaOnPress)
      .field("onLongPress", &EL::luaOnLongPress)
      .field("onSelect", &EL::luaOnSelect)
      .field("onUpdateSelect", &EL::luaOnUpdateSelect)
      .field("onDrag", &EL::luaOnDrag)
      .field("onBeginDrag", &EL::luaOnBeginDrag)
      .field("onEndDrag", &EL::luaOnEndDrag)
      .field("durationThreshold", &EL::durationThreshold);

  using UI = UIInterface;
  using engine::Asset;
  using engine::Component;
  Class<UI>(lua, "UIInterface")
      .staticMethod("FindChild", [](SceneObject* p, int i) { return UI::FindChild(p, i); })
      .staticMethod("FindChild",
                    [](SceneObject* p, const std::string& n) { return UI::FindChild(p, n); })
      .staticMethod("FindChild",
                    [](Component* p, int i) { return UI::FindChild(UI::objectOf(p), i); })
      .staticMethod(
          "FindChild",
          [](Component* p, const std::string& n) { return UI::FindChild(UI::objectOf(p), n); })
      .staticMethod("FindChild", [](SceneObject* p, const std::string& n,
                                    Asset* prefab) { return UI::FindChild(p, n, prefab); })
      .staticMethod(
          "AddChild",
          [](SceneObject* p, Asset* prefab, const std::string& n) {
            return UI::AddChild(p, prefab, n);
          },
          defaults(std::string()))
      .staticMethod(
          "AddChild",
          [](SceneObject* p, const std::string& path, const std::string& n) {
            return UI::AddChild(p, path, n);
          },
          defaults(std::string()))
      .staticMethod("AddChildMtp",
                    [](SceneObject* p, int i, Asset* prefab, const std::string& n) {
                      return UI::AddChildMtp(p, i, prefab, n);
                    })
      .staticMethod("HideSpareChild", [](SceneObject* p, int i) { UI::HideSpareChild(p, i); })
      .staticMethod("HideSpareChild",
                    [](Component* p, int i) { UI::HideSpareChild(UI::objectOf(p), i); })
      .staticMethod("GetChild", [](SceneObject* p, const std::string& n, const std::string& type) {
        return UI::GetChild(p, n, type);
      });
}
}  // namespace

void bindComponentClasses(luabind::Interpreter& lua) {
  bindComponents(lua);
}

}  // namespace morvane
