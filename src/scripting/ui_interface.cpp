/*
 * Finds, creates, reuses and hides child scene objects for UI code. Lookups return null on
 * failure, and creation parses a template's text, instantiates it and attaches the result to the
 * parent. The prefab form of FindChild and AddChildMtp combine the two, falling back to AddChild
 * when no existing child fits. With HideSpareChild they let a list be refilled without rebuilding
 * its rows.
 */
#include "src/scripting/ui_interface.h"

#include "engine/resources/packaged_resources.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/template/scene_template.h"

namespace morvane {

engine::SceneObject* UIInterface::FindChild(engine::SceneObject* parent, int index) {
  // The negative test must come before the cast, which would turn -1 into a huge unsigned value.
  if (!parent || index < 0 || static_cast<std::size_t>(index) >= parent->childCount()) {
    engine::EngineLog::instance().error("Can't find child by index :" + std::to_string(index));
    return nullptr;
  }
  return &parent->child(static_cast<std::size_t>(index));
}

engine::SceneObject* UIInterface::FindChild(engine::SceneObject* parent, const std::string& name) {
  engine::SceneObject* found = parent ? parent->findChild(name) : nullptr;
  if (!found) engine::EngineLog::instance().error("Can't find child by name: " + name);
  return found;
}

engine::SceneObject* UIInterface::FindChild(engine::SceneObject* parent, const std::string& name,
                                            const engine::Asset* prefab) {
  // The lookup logs its error before the fallback runs, so a log line here does not mean that null
  // was returned.
  if (auto* found = FindChild(parent, name)) return found;
  return AddChild(parent, prefab, name);
}

engine::SceneObject* UIInterface::AddChild(engine::SceneObject* parent, const engine::Asset* prefab,
                                           const std::string& name) {
  if (!prefab) return nullptr;
  auto parsed = engine::SceneTemplate::parse(prefab->text(), prefab->name());
  if (!parsed.ok()) {
    engine::EngineLog::instance().error(parsed.error());
    return nullptr;
  }
  auto& scene = parent ? parent->scene() : engine::Runtime::current().scene();
  // The instance starts as a root and has its local position and rotation zeroed; its scale is
  // left as the template gives it. Without a parent it stays a root of the current scene and keeps
  // the template's active flag.
  auto& made = parsed.value().instantiate(scene, nullptr);
  made.localPosition = {};
  made.localRotation = {};
  if (!name.empty()) made.setName(name);
  if (parent) {
    made.setActive(true);
    made.setParent(parent);
  }
  return &made;
}

engine::SceneObject* UIInterface::AddChild(engine::SceneObject* parent, const std::string& resPath,
                                           const std::string& name) {
  engine::PackagedResources resources(
      engine::Runtime::current().options().application.resourcesFolder());
  auto prefab = resources.load(resPath, engine::AssetKind::Template);
  return AddChild(parent, prefab.get(), name);
}

engine::SceneObject* UIInterface::AddChildMtp(engine::SceneObject* parent, int index,
                                              const engine::Asset* prefab,
                                              const std::string& goName) {
  engine::SceneObject* go = nullptr;
  // With three children, index 2 reuses the last one and index 3 adds a new one. A reused child
  // keeps its name; goName applies only to an added one.
  if (parent && index >= 0 && static_cast<std::size_t>(index) < parent->childCount())
    go = &parent->child(static_cast<std::size_t>(index));
  else
    go = AddChild(parent, prefab, goName);
  // Matters for a reused child that HideSpareChild had switched off, and for a root whose template
  // is inactive.
  if (go && !go->activeSelf()) go->setActive(true);
  return go;
}

void UIInterface::HideSpareChild(engine::SceneObject* parent, int startIndex) {
  if (!parent) return;
  // Clamping comes before the cast, so a negative start hides every child. With five children and
  // a start of 2, those at 2, 3 and 4 are hidden.
  for (std::size_t i = static_cast<std::size_t>(std::max(startIndex, 0)); i < parent->childCount();
       ++i)
    parent->child(i).setActive(false);
}

engine::Component* UIInterface::GetChild(engine::SceneObject* parent, const std::string& name,
                                         const std::string& typeName) {
  engine::SceneObject* found = parent ? parent->findChild(name) : nullptr;
  if (!found) {
    engine::EngineLog::instance().error("Can't get correct Component by name: " + name);
    return nullptr;
  }
  // Returns the first component whose type name matches exactly, passing over those already due
  // for destruction. An object without a match gives null with no log entry, unlike a missing
  // object.
  for (std::size_t i = 0; i < found->componentCount(); ++i) {
    auto& c = found->component(i);
    if (!c.destroyPending() && c.typeName() == typeName) return &c;
  }
  return nullptr;
}

}  // namespace morvane
