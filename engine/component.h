#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task.h"
#include "engine/tracked.h"

namespace morvane::engine {

class SceneObject;
class Scene;

// A behaviour attached to a scene object. The scene calls its hooks:
//   onCreate      when added (or when its object first becomes active, if added to an inactive one)
//   onEnable      after onCreate, and whenever it becomes enabled and active again
//   onStart       once, before the first frame hook it takes part in
//   onFixedUpdate / onUpdate / onLateUpdate   per fixed step / per frame / at the end of the frame
//   onDisable     when disabled, deactivated or before destruction
//   onDestroy     when destroyed (deferred to the end of the frame)
//   onApplicationPause / onApplicationFocus / onApplicationQuit   application events
// Which per-frame hooks a component takes part in. The scene calls only those, so components
// that do nothing per frame cost nothing per frame.
enum class FrameHooks : unsigned {
  None = 0,
  FixedUpdate = 1,
  Update = 2,
  LateUpdate = 4,
  All = 7,
};
constexpr FrameHooks operator|(FrameHooks a, FrameHooks b) {
  return static_cast<FrameHooks>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasHook(FrameHooks set, FrameHooks hook) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(hook)) != 0;
}

class Component : public Tracked {
 public:
  Component();
  // Components that override only some of the per-frame hooks say which, for speed.
  explicit Component(FrameHooks hooks);
  ~Component() override;

  SceneObject& sceneObject() const { return *object_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool destroyPending() const { return destroyPending_; }

  // Deferred to the end of the frame, as scene objects are.
  void destroy();

  // The name of the component's kind, for messages ("Component" unless overridden).
  virtual std::string typeName() const { return "Component"; }

  // Starts a stepwise task: it runs at once to its first wait, then resumes on later frames. It
  // ends when it returns, when stopped, when this component is destroyed or its object is
  // deactivated. Returns an id for stopTask, or 0 if the task could not start.
  std::uint64_t startTask(Task task);
  void stopTask(std::uint64_t id);
  void stopAllTasks();
  std::size_t runningTaskCount() const { return tasks_.size(); }

 protected:
  virtual void onCreate() {}
  virtual void onEnable() {}
  virtual void onStart() {}
  virtual void onFixedUpdate() {}
  virtual void onUpdate() {}
  virtual void onLateUpdate() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onApplicationPause(bool /*paused*/) {}
  virtual void onApplicationFocus(bool /*focused*/) {}
  virtual void onApplicationQuit() {}
  // A call the platform layer makes by method name (an orientation change, a plug-in's answer).
  virtual void onPlatformMessage(std::string_view /*method*/, std::string_view /*argument*/) {}

 private:
  friend class SceneObject;
  friend class Scene;
  struct RunningTask;
  // Hook deliveries with their bookkeeping; a hook's error is reported, never thrown.
  void deliverCreate();   // onCreate, once
  void deliverEnable();   // onEnable unless already live
  void deliverDisable();  // onDisable if live
  void guarded(std::string_view name, void (Component::*hook)());
  // Resumes every task whose wait is over; phase is NextFrame (after update) or EndOfFrame.
  void resumeDueTasks(TaskWait::Kind phase);
  void finishTask(RunningTask& task);

  SceneObject* object_ = nullptr;
  FrameHooks hooks_ = FrameHooks::All;
  std::size_t slots_[4] = {};  // index in each of the scene's hook lists
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool live_ = false;  // onEnable delivered and onDisable not yet
  bool destroyPending_ = false;
  bool listedTaskOwner_ = false;
  std::vector<std::unique_ptr<RunningTask>> tasks_;
};

}  // namespace morvane::engine
