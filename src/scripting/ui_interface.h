#pragma once

#include <string>

#include "engine/assets/asset.h"
#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/scene_object.h"

namespace morvane {

// Class-level helpers for finding, adding and hiding child objects. A parent is a scene object
// (which is also its own placement node); the component forms use the component's object.
// Templates are UI template assets.
class UIInterface {
 public:
  static engine::SceneObject* FindChild(engine::SceneObject* parent, int index);
  static engine::SceneObject* FindChild(engine::SceneObject* parent, const std::string& name);
  static engine::SceneObject* FindChild(engine::SceneObject* parent, const std::string& name,
                                        const engine::Asset* prefab);
  static engine::SceneObject* AddChild(engine::SceneObject* parent, const engine::Asset* prefab,
                                       const std::string& name);
  // Loads the template from the application's built-in resources by path first.
  static engine::SceneObject* AddChild(engine::SceneObject* parent, const std::string& resPath,
                                       const std::string& name);
  static engine::SceneObject* AddChildMtp(engine::SceneObject* parent, int index,
                                          const engine::Asset* prefab, const std::string& goName);
  static void HideSpareChild(engine::SceneObject* parent, int startIndex);

  template <class T>
  static T* GetChild(engine::SceneObject* parent, const std::string& name) {
    engine::SceneObject* found = parent ? parent->findChild(name) : nullptr;
    if (!found) {
      engine::EngineLog::instance().error("Can't get correct Component by name: " + name);
      return nullptr;
    }
    return found->getComponent<T>();
  }
  // The scripts' form: the component whose kind is named typeName.
  static engine::Component* GetChild(engine::SceneObject* parent, const std::string& name,
                                     const std::string& typeName);

  static engine::SceneObject* objectOf(engine::Component* c) {
    return c ? &c->sceneObject() : nullptr;
  }
};

}  // namespace morvane
