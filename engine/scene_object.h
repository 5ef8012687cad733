#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"

namespace morvane::engine {

class Scene;

// A node of the scene: a name, an active flag, a transform, ordered children and components.
// Created through Scene::create and owned by its parent (or the scene, for roots).
class SceneObject : public Tracked {
 public:
  // Only the scene makes scene objects.
  class Key {
    friend class Scene;
    Key() = default;
  };
  SceneObject(Key, Scene& scene, std::string name);
  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  Scene& scene() const { return *scene_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  SceneObject* parent() const { return parent_; }
  // Moves this object under another parent (nullptr: to the roots), keeping local values.
  void setParent(SceneObject* parent);
  std::size_t childCount() const { return children_.size(); }
  SceneObject& child(std::size_t index) const { return *children_.at(index); }
  std::size_t siblingIndex() const;
  void setSiblingIndex(std::size_t index);
  // A direct child by name, or a path of names below this object ("Panel/Title").
  SceneObject* findChild(std::string_view path) const;
  // The path of names from the root ("GameManager/Panel").
  std::string path() const;

  // Transform, relative to the parent.
  Vec3 localPosition;
  Quat localRotation;
  Vec3 localScale{1, 1, 1};

  // Adds a component; its onCreate runs before this returns (when the object is active).
  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    attach(std::move(component));
    return ref;
  }
  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyPending_) return typed;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> found;
    for (auto& c : components_)
      if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyPending_)
        found.push_back(typed);
    return found;
  }
  // Searches this object and its descendants, depth first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* own = getComponent<T>()) return own;
    for (auto& child : children_)
      if (auto* found = child->getComponentInChildren<T>(includeInactive)) return found;
    return nullptr;
  }
  std::size_t componentCount() const { return components_.size(); }
  Component& component(std::size_t index) const { return *components_.at(index); }

  // Destruction is deferred to the end of the frame; children go first.
  void destroy();
  bool destroyPending() const { return destroyPending_; }

  // Kept when the scene loads another level (the host's long-lived objects).
  void keepAcrossLoads();
  bool keptAcrossLoads() const { return kept_; }

 private:
  friend class Scene;
  friend class Component;

  void attach(std::unique_ptr<Component> component);
  void refreshActiveInHierarchy(bool parentActive);
  void markDestroyPending();
  SceneObject* root();

  Scene* scene_;
  std::string name_;
  SceneObject* parent_ = nullptr;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  bool kept_ = false;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace morvane::engine
