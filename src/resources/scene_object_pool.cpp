/*
 * Creates a fixed number of instances up front, then hands them out and takes them back through a
 * stack, so the object returned last is the next one given. Activity follows the stack: pushing
 * deactivates, popping activates. The stack holds Refs, so an object destroyed while idle is
 * noticed and skipped when its turn comes.
 */
#include "src/resources/scene_object_pool.h"

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"

namespace morvane {

SceneObjectPool::SceneObjectPool(std::string poolName,
                                 std::shared_ptr<const engine::SceneTemplate> poolObjectPrefab,
                                 int initCount, int maxSize, engine::SceneObject* pool)
    : maxSize_(maxSize),
      poolSize_(initCount),
      poolName_(std::move(poolName)),
      poolRoot_(pool),
      poolObjectPrefab_(std::move(poolObjectPrefab)) {
  // Without a template each instance is null and AddObjectToPool drops it, so poolSize_ can be 3
  // while the stack is empty.
  for (int i = 0; i < initCount; ++i) AddObjectToPool(NewObjectInstance());
}

engine::SceneObject* SceneObjectPool::NewObjectInstance() {
  if (!poolObjectPrefab_) return nullptr;
  // Without a root, instances go into the runtime's current scene.
  auto& scene = poolRoot_.get() ? poolRoot_.get()->scene() : engine::Runtime::current().scene();
  return &poolObjectPrefab_->instantiate(scene, nullptr);
}

void SceneObjectPool::AddObjectToPool(engine::SceneObject* go) {
  if (!go) return;
  go->setActive(false);
  availableObjStack_.push(engine::Ref<engine::SceneObject>(go));
  go->setParent(poolRoot_.get());  // keeps its local placement
}

engine::SceneObject* SceneObjectPool::NextAvailableObject() {
  while (!availableObjStack_.empty()) {
    auto* go = availableObjStack_.top().get();
    availableObjStack_.pop();
    if (!go || go->destroyPending()) continue;  // destroyed while idle
    go->setActive(true);
    return go;
  }
  engine::EngineLog::instance().warning("No object available & cannot grow pool: " + poolName_);
  return nullptr;
}

void SceneObjectPool::ReturnObjectToPool(const std::string& pool, engine::SceneObject* po) {
  // On a name mismatch po is left untouched.
  if (pool != poolName_) {
    engine::EngineLog::instance().error("Trying to add object to incorrect pool " + poolName_ +
                                        " ");
    return;
  }
  AddObjectToPool(po);
}

}  // namespace morvane
