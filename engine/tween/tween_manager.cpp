/*
 * Owns the running tweens, moves them on once a frame and lets callers stop, pause or count them.
 * A new tween gets a frame stamp and goes into tweens_, or into added_ while update is walking
 * tweens_. A killed tween stays in its slot and a released one leaves a null slot until a later
 * sweep in update, so the loops here test for both. The driver component supplies the two frame
 * deltas, and its destruction empties both lists.
 */
#include "engine/tween/tween_manager.h"

#include <algorithm>

#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/tween/sequence.h"

namespace morvane::engine {

namespace {
// Advances the tweens once a frame, in the update phase.
class TweenDriver : public Component {
 public:
  TweenDriver() : Component(FrameHooks::Update) {}
  std::string typeName() const override { return "TweenDriver"; }

 protected:
  void onUpdate() override {
    const Time& t = Runtime::current().time();
    TweenManager::instance().update(t.deltaTime, t.unscaledDeltaTime);
  }
  // The engine is shutting down: callbacks must not outlive what they refer to.
  void onDestroy() override { TweenManager::instance().reset(); }
};

// The handle goes null when the component is destroyed, which is how ensureDriver notices that a
// new driver is needed.
Ref<Component>& driver() {
  static Ref<Component> ref;
  return ref;
}

std::int64_t managerFrameNow() {
  Runtime* rt = Runtime::currentOrNull();
  return rt ? rt->time().frameCount : 0;
}
}  // namespace

TweenManager& TweenManager::instance() {
  static TweenManager manager;
  return manager;
}

void TweenManager::ensureDriver() {
  if (driver().get()) return;
  Runtime* rt = Runtime::currentOrNull();
  if (!rt) return;
  // Tweens taken in while no engine was running are still listed and are dropped before the new
  // driver starts. The tween now being adopted is in neither list yet, so it survives.
  reset();
  SceneObject& object = rt->scene().create("TweenDriver");
  object.keepAcrossLoads();
  driver() = Ref<Component>(&object.addComponent<TweenDriver>());
}

void TweenManager::adopt(std::unique_ptr<Tween> tween) {
  ensureDriver();
  tween->createdFrame_ = managerFrameNow();
  (updating_ ? added_ : tweens_).push_back(std::move(tween));
}

Sequence& TweenManager::sequence() {
  return add(std::make_unique<Sequence>());
}

// Moves the pointer out but keeps the null slot, so indexes stay valid if this happens during
// update. A killed or unlisted tween gives null.
std::unique_ptr<Tween> TweenManager::release(Tween& tween) {
  for (auto* list : {&tweens_, &added_})
    for (auto& t : *list)
      if (t.get() == &tween && !t->killed_) return std::move(t);
  return nullptr;
}

void TweenManager::update(double scaled, double unscaled) {
  updating_ = true;
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    Tween* t = tweens_[i].get();
    if (!t || t->killed_) continue;
    if (t->targetGone()) {
      t->killed_ = true;  // its object is gone: nothing to call back about
      continue;
    }
    t->advance(t->unscaled_ ? unscaled : scaled);
  }
  updating_ = false;
  // The sweep waits until the walk is over, because erasing earlier would shift slots under the
  // loop. Tweens from added_ join after it and first advance in the next update.
  std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return !t || t->killed_; });
  for (auto& t : added_) tweens_.push_back(std::move(t));
  added_.clear();
}

// Both lists are empty before gone destroys the tweens on return, so code run by a destructor
// never meets a half-cleared list.
void TweenManager::reset() {
  std::vector<std::unique_ptr<Tween>> gone;
  gone.swap(tweens_);
  for (auto& t : added_) gone.push_back(std::move(t));
  added_.clear();
}

// Loops by index and rereads the size because killing or completing can run callbacks, which may
// add tweens and reallocate the vector.
int TweenManager::kill(const Tracked* target, bool complete) {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (std::size_t i = 0; i < list->size(); ++i) {
      Tween* t = (*list)[i].get();
      if (t && !t->killed_ && t->hasTarget_ && t->target_.get() == target) {
        t->kill(complete);
        ++n;
      }
    }
  return n;
}

int TweenManager::killById(std::string_view id, bool complete) {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (std::size_t i = 0; i < list->size(); ++i) {
      Tween* t = (*list)[i].get();
      if (t && !t->killed_ && t->id_ == id) {
        t->kill(complete);
        ++n;
      }
    }
  return n;
}

int TweenManager::killAll(bool complete) {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (std::size_t i = 0; i < list->size(); ++i)
      if (Tween* t = (*list)[i].get(); t && !t->killed_) {
        t->kill(complete);
        ++n;
      }
  return n;
}

int TweenManager::pause(const Tracked* target) {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (auto& t : *list)
      if (t && !t->killed_ && t->hasTarget_ && t->target_.get() == target) {
        t->pause();
        ++n;
      }
  return n;
}

int TweenManager::play(const Tracked* target) {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (auto& t : *list)
      if (t && !t->killed_ && t->hasTarget_ && t->target_.get() == target) {
        t->play();
        ++n;
      }
  return n;
}

// A paused tween does not count here, though activeCount still includes it.
bool TweenManager::isTweening(const Tracked* target) const {
  for (auto* list : {&tweens_, &added_})
    for (auto& t : *list)
      if (t && !t->killed_ && t->hasTarget_ && t->target_.get() == target && t->isPlaying())
        return true;
  return false;
}

std::size_t TweenManager::activeCount() const {
  std::size_t n = 0;
  for (auto* list : {&tweens_, &added_})
    for (auto& t : *list) n += t && !t->killed_ ? 1 : 0;
  return n;
}

}  // namespace morvane::engine
