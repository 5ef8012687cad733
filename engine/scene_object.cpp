/*
 * Keeps the tree of objects consistent as it changes: who owns whom, which objects are effectively
 * active and which are marked for destruction. The parent's list, or the scene's for roots, holds
 * the owning pointer, so a move passes that pointer between lists. Changes of activity run down
 * from the changed object and deliver component hooks on the way, whereas destroy only marks the
 * subtree and leaves the freeing to the scene.
 */
#include "engine/scene_object.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "engine/scene.h"

namespace morvane::engine {

SceneObject::SceneObject(Key, Scene& scene, std::string name)
    : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::attach(std::unique_ptr<Component> component) {
  if (destroyPending_)
    throw std::logic_error("cannot add " + component->typeName() + " to \"" + name_ +
                           "\": it is being destroyed");
  Component& ref = *component;
  ref.object_ = this;
  components_.push_back(std::move(component));
  scene_->registerComponent(ref);
  if (!activeInHierarchy_) return;  // created when the object first becomes active
  ref.deliverCreate();
  // onCreate may have deactivated the object, or disabled or destroyed the component, so all three
  // are checked again.
  if (ref.enabled_ && activeInHierarchy_ && !ref.destroyPending_) ref.deliverEnable();
}

void SceneObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  refreshActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

// Propagates the effective active state and delivers create/enable/disable hooks, parents first.
void SceneObject::refreshActiveInHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // An unchanged state ends the walk: switching activeSelf_ under an inactive parent reaches no
  // hook and no child.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  // Index loops: hooks may add components or children.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component& c = *components_[i];
    if (c.destroyPending_) continue;
    if (now) {
      c.deliverCreate();
      if (c.enabled_ && activeInHierarchy_) c.deliverEnable();
    } else {
      // Deactivation ends the object's stepwise tasks, as an engine does.
      c.stopAllTasks();
      c.deliverDisable();
    }
  }
  for (std::size_t i = 0; i < children_.size(); ++i)
    children_[i]->refreshActiveInHierarchy(activeInHierarchy_);
}

void SceneObject::setParent(SceneObject* parent) {
  if (parent == parent_) return;
  for (auto* p = parent; p; p = p->parent_)
    if (p == this)
      throw std::invalid_argument("cannot move \"" + name_ + "\" under its own descendant \"" +
                                  parent->name_ + "\"");
  auto& from = parent_ ? parent_->children_ : scene_->roots_;
  auto it = std::find_if(from.begin(), from.end(), [this](auto& c) { return c.get() == this; });
  // Ownership is held here while the list slot is erased; erasing it with the pointer still inside
  // would free this object.
  std::unique_ptr<SceneObject> self = std::move(*it);
  from.erase(it);
  parent_ = parent;
  (parent ? parent->children_ : scene_->roots_).push_back(std::move(self));
  refreshActiveInHierarchy(parent ? parent->activeInHierarchy_ : true);
}

std::size_t SceneObject::siblingIndex() const {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return i;
  return 0;
}

void SceneObject::setSiblingIndex(std::size_t index) {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  std::size_t current = siblingIndex();
  // The last position is size - 1, which is also the end of the list once the object is taken out.
  // Moving A to 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D.
  index = std::min(index, list.size() - 1);
  auto self = std::move(list[current]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(current));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(self));
}

SceneObject* SceneObject::findChild(std::string_view path) const {
  const SceneObject* at = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts are skipped, so "Panel//Title" equals "Panel/Title", and an empty path yields
    // null.
    if (part.empty()) continue;
    const SceneObject* next = nullptr;
    for (auto& child : at->children_)
      if (child->name_ == part && !child->destroyPending_) {
        next = child.get();
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return at == this ? nullptr : const_cast<SceneObject*>(at);
}

std::string SceneObject::path() const {
  std::string result = name_;
  for (auto* p = parent_; p; p = p->parent_) result = p->name_ + "/" + result;
  return result;
}

void SceneObject::destroy() {
  if (destroyPending_) return;
  scene_->queueDestroy(*this);
}

// Only objects are marked; their components keep their own flags and can go on receiving frame
// hooks until the queue is processed.
void SceneObject::markDestroyPending() {
  destroyPending_ = true;
  for (auto& child : children_) child->markDestroyPending();
}

void SceneObject::keepAcrossLoads() {
  // loadEmpty looks at the flag on roots only, so the mark goes there and keeps the entire tree.
  root()->kept_ = true;
}

SceneObject* SceneObject::root() {
  SceneObject* at = this;
  while (at->parent_) at = at->parent_;
  return at;
}

}  // namespace morvane::engine
