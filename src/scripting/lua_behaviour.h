#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "luabind/ref.h"
#include "src/frame/base.h"

namespace morvane {

// Binds a scene object to a Lua table: forwards the object's life cycle to the table's
// functions, registers its per-frame functions with the Lua per-frame driver, wires button
// clicks to Lua functions and counts the bundles the object's content came from, releasing
// them when the object goes. Everything it holds from Lua is let go on destruction.
class LuaBehaviour : public View {
 public:
  LuaBehaviour() : View(engine::FrameHooks::None) {}
  ~LuaBehaviour() override;
  std::string typeName() const override { return "LuaBehaviour"; }

  // Stores the table; looks up its per-frame functions; registers them at once when
  // resumeUpdateEnable; then calls table:Awake(sceneObject).
  // A panel made by the panel manager: a new LuaBehaviour bound to the table, recording the
  // panel's bundle so that closing the panel releases it.
  static void BindPanel(engine::SceneObject& panel, const luabind::LuaTable& table,
                        const std::string& abName, const std::string& manifestName);
  void RegisterLuaTable(luabind::LuaTable table, bool resumeUpdateEnable);

  // Click wiring. The recorded forms replace the button's other listeners and can be removed.
  void AddClick(engine::SceneObject* go, luabind::LuaFunction func, luabind::LuaTable table);
  void AddClick(engine::SceneObject* go, luabind::LuaFunction func);
  void SpAddClick(engine::SceneObject* go, luabind::LuaFunction func);
  void RemoveClick(engine::SceneObject* go);
  // Records a click wired on another click event of go's (a click pointer's), replacing the
  // record of go: RemoveClick and ClearClick then release func and run detach.
  void recordClick(const engine::SceneObject* go, luabind::LuaFunction func,
                   std::function<void()> detach);
  void ClearClick();

  // Bundle records: released through the resource manager on destruction.
  void RegisterAbName(const std::string& abName, const std::string& manifestName);
  void UnregisterAbName(const std::string& abName);

  // For clicks wired in UI templates: table:OnClick().
  void OnClick();
  void OnClickEvent(engine::SceneObject* go);
  bool CheckValid() const { return !luaTable.isNil(); }

  luabind::LuaTable luaTable;
  bool resumeUpdateEnable = false;
  bool updateRegistered = false;
  luabind::LuaFunction mUpdateFunc;
  luabind::LuaFunction mLateUpdateFunc;
  luabind::LuaFunction mFixedUpdateFunc;
  std::map<std::string, int> dict_abNames;
  std::map<std::string, std::string> dict_manifestNames;

  std::size_t recordedClickCount() const { return buttons.size(); }

 protected:
  void onStart() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  struct RecordedClick {
    std::function<void()> detach;  // removes the listener from the event it was added to
    luabind::LuaFunction func;
  };
  // Keyed by the scene object's address; detach holds a handle to the event's owner, so a
  // dead one is skipped.
  std::map<const engine::SceneObject*, RecordedClick> buttons;

  void AddUpdate();
  void RemoveUpdate();
  void wire(engine::SceneObject* go, luabind::LuaFunction func, luabind::LuaTable table,
            bool record);
  // Calls table:name(args...) when the table has that function; skipped otherwise.
  template <class... A>
  void callTable(const char* name, A&&... args);
};

}  // namespace morvane
