#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace morvane::engine {

// Base of every engine object that others may hold on to past its life (scene objects,
// components, assets). The object owns a small liveness cell shared with every handle; destroying
// the object clears the cell, so a stale handle reads as gone instead of dangling.
class Tracked {
 public:
  Tracked() : life_(std::make_shared<bool>(true)) {}
  virtual ~Tracked() { *life_ = false; }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  const std::shared_ptr<bool>& lifeCell() const { return life_; }

 private:
  std::shared_ptr<bool> life_;
};

class DestroyedObjectError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A non-owning handle to a tracked object: get() is null once the object is destroyed, and
// dereferencing a dead handle throws DestroyedObjectError naming what was used.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* object) : object_(object), life_(object ? object->lifeCell() : nullptr) {}  // NOLINT
  Ref(T& object) : Ref(&object) {}                                                   // NOLINT

  template <class U>
  Ref(const Ref<U>& other) : object_(other.get()), life_(other.get() ? other.life_ : nullptr) {}

  T* get() const { return life_ && *life_ ? object_ : nullptr; }
  bool alive() const { return get() != nullptr; }
  explicit operator bool() const { return alive(); }

  T& operator*() const { return checked(); }
  T* operator->() const { return &checked(); }

  // Identity survives destruction: two handles to one object stay equal.
  bool sameAs(const Ref& other) const { return object_ == other.object_ && life_ == other.life_; }

 private:
  template <class U>
  friend class Ref;

  T& checked() const {
    if (T* object = get()) return *object;
    throw DestroyedObjectError(object_ ? "object destroyed: the handle refers to an object that "
                                         "no longer exists"
                                       : "null object handle used");
  }

  T* object_ = nullptr;
  std::shared_ptr<bool> life_;
};

}  // namespace morvane::engine
