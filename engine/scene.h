#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_object.h"

namespace morvane::engine {

// Owns the scene objects and drives their components' hooks. The frame loop calls the phase
// functions in order; everything runs on the main thread.
class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A new scene object, a root when parent is null.
  SceneObject& create(std::string name, SceneObject* parent = nullptr);
  // First object with this name anywhere (active ones only, as a lookup by name would), or a
  // path from a root ("GameManager/Panel").
  SceneObject* find(std::string_view nameOrPath) const;
  std::size_t rootCount() const { return roots_.size(); }
  SceneObject& root(std::size_t index) const { return *roots_.at(index); }
  std::size_t objectCount() const;

  // Destroys every root that is not kept across loads (as loading a new level does).
  void loadEmpty();
  // Destroys everything at once, children first, with the usual hooks (shutdown).
  void destroyAll();

  // Frame phases, called by the frame loop in this order.
  void runStarts();
  void runFixedUpdate();
  void runUpdate();
  void resumeTasks(TaskWait::Kind phase);  // NextFrame (after update) or EndOfFrame
  void runLateUpdate();
  void processDestroyQueue();
  void broadcastPause(bool paused);
  void broadcastFocus(bool focused);
  void broadcastQuit();
  void broadcastPlatformMessage(std::string_view method, std::string_view argument);

  // Hook exceptions are reported here (engine log by default) and never leave a phase.
  void reportHookError(const Component& component, std::string_view hook,
                       const std::exception& error);

  std::size_t componentCount() const { return liveComponents_; }

 private:
  friend class SceneObject;
  friend class Component;
  enum HookList { kFixed = 0, kUpdate = 1, kLate = 2, kAll = 3, kHookLists = 4 };

  void registerComponent(Component& component);
  void unregisterComponent(Component& component);
  void noteTaskOwner(Component& component);
  void queueDestroy(SceneObject& object);
  void queueDestroy(Component& component);
  void destroyNow(SceneObject& object);
  void destroyComponentNow(Component& component);
  void runDestroyHooks(SceneObject& object);
  void runDestroyHooks(Component& component);
  template <class Hook>
  void forEachRunnable(HookList list, Hook hook, std::string_view name);
  void compact();

  std::vector<std::unique_ptr<SceneObject>> roots_;
  // Components in creation order, one list per per-frame hook plus one of all; entries are null
  // where removed, until compacted at the end of the frame.
  std::vector<Component*> lists_[kHookLists];
  std::size_t liveComponents_ = 0;
  bool needsCompaction_ = false;
  std::vector<Ref<SceneObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<Ref<Component>> taskOwners_;
  std::vector<Ref<Component>> pendingStarts_;
};

}  // namespace morvane::engine
