/*
 * Builds the object tree, runs component hooks phase by phase and takes objects apart again.
 * Attaching a component puts a raw pointer in the hook lists and a Ref in the start queue; the
 * phase functions skip it until runStarts has marked it started. Destruction asked for during a
 * frame is flagged and queued, and processDestroyQueue later runs the hooks, blanks the list
 * entries, frees the memory and closes the gaps. Blanking rather than erasing lets a pass keep its
 * index while components come and go.
 */
#include "engine/scene.h"

#include <algorithm>
#include <exception>

#include "engine/engine_log.h"
#include "engine/script_error.h"

namespace morvane::engine {

Scene::Scene() = default;

Scene::~Scene() {
  destroyAll();
}

SceneObject& Scene::create(std::string name, SceneObject* parent) {
  auto object = std::make_unique<SceneObject>(SceneObject::Key{}, *this, std::move(name));
  SceneObject& ref = *object;
  if (parent) {
    ref.parent_ = parent;
    // A new object starts with activeSelf_ true, so its effective state is simply its parent's.
    // Under an inactive parent, components added to it get no onCreate until it becomes active.
    ref.activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
  return ref;
}

namespace {
SceneObject* findByName(const SceneObject& object, std::string_view name) {
  if (!object.activeInHierarchy() || object.destroyPending()) return nullptr;
  if (object.name() == name) return const_cast<SceneObject*>(&object);
  for (std::size_t i = 0; i < object.childCount(); ++i)
    if (auto* found = findByName(object.child(i), name)) return found;
  return nullptr;
}

std::size_t countObjects(const SceneObject& object) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < object.childCount(); ++i) n += countObjects(object.child(i));
  return n;
}
}  // namespace

// A name with a slash goes by path: "GameManager/Panel" picks the root "GameManager" and passes
// "Panel" to findChild. This route also finds inactive objects, which a plain name does not. The
// first matching root decides the result; a later one of the same name is not tried.
SceneObject* Scene::find(std::string_view nameOrPath) const {
  auto slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    auto rootName = nameOrPath.substr(0, slash);
    for (auto& root : roots_)
      if (root->name() == rootName && !root->destroyPending())
        return root->findChild(nameOrPath.substr(slash + 1));
    return nullptr;
  }
  for (auto& root : roots_)
    if (auto* found = findByName(*root, nameOrPath)) return found;
  return nullptr;
}

std::size_t Scene::objectCount() const {
  std::size_t n = 0;
  for (auto& root : roots_) n += countObjects(*root);
  return n;
}

void Scene::registerComponent(Component& component) {
  const FrameHooks wanted[kHookLists] = {FrameHooks::FixedUpdate, FrameHooks::Update,
                                         FrameHooks::LateUpdate, FrameHooks::All};
  for (int list = 0; list < kHookLists; ++list) {
    // Every component joins kAll whatever hooks it asks for, since the broadcasts go through that
    // list.
    if (!hasHook(component.hooks_, wanted[list]) && list != kAll) continue;
    // The slot lets unregisterComponent reach the entry without a search, so compact must keep it
    // in step.
    component.slots_[list] = lists_[list].size();
    lists_[list].push_back(&component);
  }
  ++liveComponents_;
  pendingStarts_.push_back(Ref<Component>(component));
}

void Scene::unregisterComponent(Component& component) {
  bool found = false;
  for (auto& list : lists_) {
    auto slot = component.slots_[&list - lists_];
    // A component may have no entry in this list, so its slot counts only if the entry there
    // points back to it. A second call finds nothing and leaves liveComponents_ alone.
    if (slot < list.size() && list[slot] == &component) {
      list[slot] = nullptr;
      found = true;
    }
  }
  if (found) {
    --liveComponents_;
    needsCompaction_ = true;
  }
}

void Scene::noteTaskOwner(Component& component) {
  // The flag keeps an owner listed once; a duplicate would have its tasks resumed twice in one
  // phase.
  if (component.listedTaskOwner_) return;
  component.listedTaskOwner_ = true;
  taskOwners_.push_back(Ref<Component>(component));
}

void Scene::reportHookError(const Component& component, std::string_view hook,
                            const std::exception& error) {
  std::string where = component.typeName();
  if (component.object_) where += " on \"" + component.object_->path() + "\"";
  where += ": " + std::string(hook);
  if (auto* script = dynamic_cast<const ScriptError*>(&error)) {
    reportScriptError(*script, where);
    return;
  }
  EngineLog::instance().exception(where + ": " + error.what(), "");
}

template <class Hook>
void Scene::forEachRunnable(HookList list, Hook hook, std::string_view name) {
  // Components added during the pass wait for their start on the next frame.
  auto& items = lists_[list];
  // The count is fixed before the first hook, and items are reached by index because a hook that
  // adds a component can reallocate the vector.
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = items[i];
    if (!c || !c->started_ || !c->live_ || c->destroyPending_) continue;
    try {
      hook(*c);
    } catch (const std::exception& e) {
      reportHookError(*c, name, e);
    }
  }
}

void Scene::runStarts() {
  if (pendingStarts_.empty()) return;
  std::vector<Ref<Component>> waiting;
  // Taking the batch out first leaves pendingStarts_ free for components that onStart creates.
  // With A inactive and B ready, and B's onStart creating C, the queue ends as A, C, and C starts
  // on the next call at the earliest.
  auto batch = std::move(pendingStarts_);
  pendingStarts_.clear();
  for (auto& ref : batch) {
    Component* c = ref.get();
    if (!c || c->destroyPending_) continue;
    if (!c->created_ || !c->live_) {
      waiting.push_back(ref);  // starts once it is enabled and active
      continue;
    }
    c->started_ = true;
    c->guarded("onStart", &Component::onStart);
  }
  // Components created by onStart hooks were queued meanwhile; keep both.
  waiting.insert(waiting.end(), pendingStarts_.begin(), pendingStarts_.end());
  pendingStarts_ = std::move(waiting);
}

void Scene::runFixedUpdate() {
  forEachRunnable(
      kFixed, [](Component& c) { c.onFixedUpdate(); }, "onFixedUpdate");
}

void Scene::runUpdate() {
  forEachRunnable(
      kUpdate, [](Component& c) { c.onUpdate(); }, "onUpdate");
}

void Scene::runLateUpdate() {
  forEachRunnable(
      kLate, [](Component& c) { c.onLateUpdate(); }, "onLateUpdate");
}

void Scene::resumeTasks(TaskWait::Kind phase) {
  const std::size_t count = taskOwners_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = taskOwners_[i].get();
    if (!c || c->tasks_.empty()) continue;
    c->resumeDueTasks(phase);
  }
  // Clearing the flag along with the entry lets noteTaskOwner list the component again when it
  // next has a task.
  std::erase_if(taskOwners_, [](const Ref<Component>& ref) {
    Component* c = ref.get();
    if (!c) return true;
    if (c->tasks_.empty()) {
      c->listedTaskOwner_ = false;
      return true;
    }
    return false;
  });
}

void Scene::broadcastPause(bool paused) {
  forEachRunnable(
      kAll, [paused](Component& c) { c.onApplicationPause(paused); }, "onApplicationPause");
}

void Scene::broadcastFocus(bool focused) {
  forEachRunnable(
      kAll, [focused](Component& c) { c.onApplicationFocus(focused); }, "onApplicationFocus");
}

void Scene::broadcastQuit() {
  forEachRunnable(
      kAll, [](Component& c) { c.onApplicationQuit(); }, "onApplicationQuit");
}

void Scene::broadcastPlatformMessage(std::string_view method, std::string_view argument) {
  forEachRunnable(
      kAll, [&](Component& c) { c.onPlatformMessage(method, argument); }, "onPlatformMessage");
}

void Scene::queueDestroy(SceneObject& object) {
  object.markDestroyPending();
  destroyObjects_.push_back(Ref<SceneObject>(object));
}

void Scene::queueDestroy(Component& component) {
  component.destroyPending_ = true;
  destroyComponents_.push_back(Ref<Component>(component));
}

// Disable comes before destroy, and onDestroy goes only to components with created_ set.
// Unregistering must happen before the caller frees the component, since the hook lists hold raw
// pointers.
void Scene::runDestroyHooks(Component& c) {
  c.destroyPending_ = true;
  c.stopAllTasks();
  c.deliverDisable();
  if (c.created_) c.guarded("onDestroy", &Component::onDestroy);
  c.stopAllTasks();  // in case onDestroy started one
  unregisterComponent(c);
}

void Scene::runDestroyHooks(SceneObject& object) {
  object.destroyPending_ = true;
  for (std::size_t i = 0; i < object.children_.size(); ++i) runDestroyHooks(*object.children_[i]);
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    runDestroyHooks(*object.components_[i]);
}

void Scene::destroyNow(SceneObject& object) {
  runDestroyHooks(object);
  // The owning list is looked up after the hooks, which may have moved the object or changed its
  // siblings.
  auto& list = object.parent_ ? object.parent_->children_ : roots_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& o) { return o.get() == &object; });
  if (it != list.end()) list.erase(it);  // frees the whole subtree
}

void Scene::destroyComponentNow(Component& component) {
  runDestroyHooks(component);
  auto& list = component.object_->components_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == &component; });
  if (it != list.end()) list.erase(it);
}

void Scene::processDestroyQueue() {
  // Hooks may queue more destruction; run until the queues are empty.
  for (int round = 0; round < 64 && (!destroyObjects_.empty() || !destroyComponents_.empty());
       ++round) {
    // Components go before objects, so one queued along with its own object is destroyed singly
    // first. A target queued twice is handled once, as its Ref is null the second time. Work left
    // after 64 rounds stays queued for the next call.
    auto components = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& ref : components)
      if (Component* c = ref.get()) destroyComponentNow(*c);
    auto objects = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objects) {
      SceneObject* object = ref.get();
      if (!object) continue;  // already freed with a destroyed ancestor
      destroyNow(*object);
    }
  }
  compact();
}

void Scene::compact() {
  if (!needsCompaction_) return;
  needsCompaction_ = false;
  for (int list = 0; list < kHookLists; ++list) {
    auto& items = lists_[list];
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      // Survivors move down in order and take their new slot with them: in A, null, B the entry
      // for B goes from 2 to 1.
      items[i]->slots_[list] = out;
      items[out++] = items[i];
    }
    items.resize(out);
  }
}

void Scene::loadEmpty() {
  // Queueing leaves roots_ unchanged, so the loop can walk it directly; the freeing happens
  // afterwards, together with anything queued earlier.
  for (auto& root : roots_)
    if (!root->kept_ && !root->destroyPending_) queueDestroy(*root);
  processDestroyQueue();
}

void Scene::destroyAll() {
  for (int round = 0; round < 64 && !roots_.empty(); ++round) {
    // Last created first, so the host's long-lived objects go after what hangs from them.
    while (!roots_.empty()) destroyNow(*roots_.back());
  }
  destroyObjects_.clear();
  destroyComponents_.clear();
  pendingStarts_.clear();
  taskOwners_.clear();
  compact();
}

}  // namespace morvane::engine
