#pragma once

#include <memory>
#include <stack>
#include <string>

#include "engine/scene_object.h"
#include "engine/template/scene_template.h"

namespace morvane {

// A fixed set of scene objects made from one template; idle ones wait, inactive, under the
// pool's root. The pool never grows: maxSize is kept but not used.
class SceneObjectPool {
 public:
  SceneObjectPool(std::string poolName,
                  std::shared_ptr<const engine::SceneTemplate> poolObjectPrefab, int initCount,
                  int maxSize, engine::SceneObject* pool);

  // An idle object, activated; null (and a warning) when none is idle.
  engine::SceneObject* NextAvailableObject();
  void ReturnObjectToPool(const std::string& pool, engine::SceneObject* po);

  const std::string& poolName() const { return poolName_; }
  int maxSize() const { return maxSize_; }
  int poolSize() const { return poolSize_; }
  std::size_t availableCount() const { return availableObjStack_.size(); }

 private:
  engine::SceneObject* NewObjectInstance();
  void AddObjectToPool(engine::SceneObject* go);

  int maxSize_;
  int poolSize_;
  std::string poolName_;
  engine::Ref<engine::SceneObject> poolRoot_;
  std::shared_ptr<const engine::SceneTemplate> poolObjectPrefab_;
  std::stack<engine::Ref<engine::SceneObject>> availableObjStack_;
};

}  // namespace morvane
