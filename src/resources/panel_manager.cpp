/*
 * Creates named panels and keeps track of them until they are closed. CreatePanel marks the name
 * as loading, then either takes over a matching child of the parent or requests a template and
 * instantiates it when the load completes. Both routes end in adopt, which binds the panel to its
 * Lua table, lists it, clears the mark and runs the callback. The list and the loading marks
 * together keep a name from being created twice.
 */
#include "src/resources/panel_manager.h"

#include <optional>

#include "engine/engine_log.h"
#include "engine/template/scene_template.h"
#include "engine/text_case.h"
#include "src/diagnostics/log_writer.h"
#include "src/resources/resource_manager.h"

namespace morvane {

namespace {
constexpr const char* kPanelManifest = "PackageAssets";
}

// Gives null for an unknown name and also for a listed panel whose object has since been
// destroyed.
engine::SceneObject* PanelManager::panel(const std::string& name) const {
  auto it = panelList.find(name);
  return it == panelList.end() ? nullptr : it->second.get();
}

void PanelManager::adopt(const std::string& name, engine::SceneObject& panel,
                         const luabind::LuaTable& table, const PanelCallback& func) {
  if (binder_)
    binder_(panel, table, engine::toLowerAscii(name), kPanelManifest);
  else
    engine::EngineLog::instance().error("CreatePanel " + name +
                                        ": no panel binder, the panel is not bound to its table");
  // Listed before func runs, so the callback can already find the panel by name or close it.
  panelList[name] = engine::Ref<engine::SceneObject>(panel);
  loadingPanels.erase(name);
  if (func) func(&panel);
}

void PanelManager::CreatePanel(const std::string& name, engine::SceneObject* parent,
                               luabind::LuaTable luaTable, PanelCallback func,
                               const std::string& suffix) {
  // For example, name "Shop" with suffix "Big" looks for template "ShopPanelBig" in bundle
  // "shop.brik".
  const std::string templateName = name + "Panel" + suffix;
  const std::string bundleName = engine::toLowerAscii(name) + ".brik";
  // A repeated call returns without running its func. The suffix is not part of the key, so a name
  // has one panel at a time whatever its suffix.
  if (panelList.count(name) || loadingPanels.count(name)) return;
  loadingPanels.insert(name);

  // The download panel may already sit in the start scene before any bundle is there.
  if (name == "Download" && parent) {
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
      auto& child = parent->child(i);
      // A child awaiting destruction can still be found under its parent; adopting it would list a
      // panel about to vanish.
      if (child.name() == templateName && !child.destroyPending()) {
        adopt(name, child, luaTable, func);
        return;
      }
    }
  }

  auto* res = resManager();
  if (!res) {
    engine::EngineLog::instance().error("CreatePanel " + name + ": no resource manager to load " +
                                        templateName);
    return;
  }
  engine::Ref<engine::SceneObject> under(parent);
  // Kept apart from the reference, which is null both when no parent was given and when the parent
  // died during the load. Only the second case cancels the panel.
  const bool hasParent = parent != nullptr;
  engine::Ref<PanelManager> self(this);
  res->LoadPrefab(
      bundleName, templateName,
      [self, name, templateName, bundleName, under, hasParent, luaTable,
       func](const ResourceManager::Assets& assets) {
        // The load can finish after this manager is gone, so it is reached through a reference and
        // checked first.
        auto* manager = self.get();
        if (!manager) return;
        engine::Asset* asset = assets.empty() ? nullptr : assets.front().get();
        if (!asset || asset->kind() != engine::AssetKind::Template) {
          // The name stays marked as loading: later calls for it do nothing.
          engine::EngineLog::instance().warning("CreatePanel " + name + ": no template " +
                                                templateName + " in " + bundleName);
          return;
        }
        auto* resources = manager->resManager();
        auto parsed = engine::SceneTemplate::parse(
            asset->text(), bundleName + "/" + templateName,
            resources ? resources->spriteLookup(bundleName) : nullptr,
            resources ? resources->skeletonLookup(bundleName) : nullptr);
        if (!parsed.ok()) {
          engine::EngineLog::instance().error(parsed.error());
          return;
        }
        if (hasParent && !under) {
          engine::EngineLog::instance().warning("CreatePanel " + name +
                                                ": its parent was destroyed before the template "
                                                "arrived; not created");
          // Clearing the mark lets a later call with a live parent try again.
          manager->loadingPanels.erase(name);
          return;
        }
        auto& made = parsed.value().instantiate(manager->sceneObject().scene(), under.get());
        made.setName(templateName);
        manager->adopt(name, made, luaTable, func);
        LogWriter::LuaPrint("CreatePanel::>> " + name + " " + parsed.value().root().name);
      },
      kPanelManifest);
}

void PanelManager::ClosePanel(const std::string& name) {
  auto it = panelList.find(name);
  if (it == panelList.end()) return;
  // The reference is copied out because erasing invalidates the iterator. With the entry gone
  // first, the name already counts as closed while destroy runs.
  auto panel = it->second;
  panelList.erase(it);
  if (auto* object = panel.get()) object->destroy();
}

void PanelManager::ClearPanels() {
  // The list is moved out so that code run by destroy can change panelList without disturbing this
  // loop. Loading marks stay, so a panel still on its way can appear afterwards.
  auto panels = std::move(panelList);
  panelList.clear();
  for (auto& [name, panel] : panels)
    if (auto* object = panel.get()) object->destroy();
}

}  // namespace morvane
