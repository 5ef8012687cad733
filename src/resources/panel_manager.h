#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/scene_object.h"
#include "luabind/callback.h"
#include "luabind/ref.h"
#include "src/frame/base.h"

namespace morvane {

// Creates the game's screens (panels) from UI templates and closes them. A panel is bound to
// a Lua table through a LuaBehaviour that records the panel's bundle, so closing it releases
// the bundle; the scripting layer, above this one, hands in how (SetPanelBinder).
class PanelManager : public Manager {
 public:
  using PanelCallback = luabind::OneShot<void(engine::SceneObject*)>;
  // Binds a new panel to its Lua table and records its bundle (lower-case name) and manifest.
  using PanelBinder = void (*)(engine::SceneObject& panel, const luabind::LuaTable& table,
                               const std::string& abName, const std::string& manifestName);
  std::string typeName() const override { return "PanelManager"; }

  void SetPanelBinder(PanelBinder binder) { binder_ = binder; }

  // Template name + "Panel" + suffix from bundle lower(name) + ".brik", under parent.
  void CreatePanel(const std::string& name, engine::SceneObject* parent, luabind::LuaTable luaTable,
                   PanelCallback func = {}, const std::string& suffix = "");
  void ClosePanel(const std::string& name);
  void ClearPanels();

  // The open panel of that name, or null.
  engine::SceneObject* panel(const std::string& name) const;
  bool isLoading(const std::string& name) const { return loadingPanels.count(name) != 0; }
  std::size_t panelCount() const { return panelList.size(); }

 private:
  // Binds the new panel, records it and tells the caller.
  void adopt(const std::string& name, engine::SceneObject& panel, const luabind::LuaTable& table,
             const PanelCallback& func);

  PanelBinder binder_ = nullptr;
  std::map<std::string, engine::Ref<engine::SceneObject>> panelList;
  std::set<std::string> loadingPanels;
};

}  // namespace morvane
