#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/tracked.h"

namespace morvane::engine {
class AsyncOperation;
class Component;
}  // namespace morvane::engine

namespace morvane {

// What a deferred action waits for before it runs.
class DeferredWait {
 public:
  enum class Kind { GameSeconds, RealSeconds, EndOfFrame, NextFrame, Operation };

  static DeferredWait Seconds(double seconds) { return {Kind::GameSeconds, seconds, nullptr}; }
  static DeferredWait RealSeconds(double seconds) { return {Kind::RealSeconds, seconds, nullptr}; }
  static DeferredWait EndOfFrame() { return {Kind::EndOfFrame, 0, nullptr}; }
  static DeferredWait NextFrame() { return {Kind::NextFrame, 0, nullptr}; }
  // The operation must outlive the wait (it is owned by whoever started it).
  static DeferredWait Operation(const engine::AsyncOperation& operation) {
    return {Kind::Operation, 0, &operation};
  }

  Kind kind() const { return kind_; }
  double seconds() const { return seconds_; }
  const engine::AsyncOperation* operation() const { return operation_; }

 private:
  DeferredWait(Kind kind, double seconds, const engine::AsyncOperation* operation)
      : kind_(kind), seconds_(seconds), operation_(operation) {}
  Kind kind_;
  double seconds_;
  const engine::AsyncOperation* operation_;
};

// A started deferred task, for stopping it early through its owner.
struct CoroutineHandle {
  engine::Ref<engine::Component> owner;
  std::uint64_t id = 0;

  bool Started() const { return id != 0; }
  // Stops the task if it still runs; its remaining actions never run.
  void Stop() const;
};

// Runs actions later on the main thread, as stepwise tasks of a component (by default the game
// manager's, that is the first component of the "GameManager" scene object). An absent action is
// an empty function. Main thread only.
class CoroutineAgent {
 public:
  using Action = std::function<void()>;
  using Condition = std::function<bool()>;
  using Pair = std::pair<DeferredWait, Action>;

  static CoroutineHandle DelayAction(double delay, Action operation,
                                     engine::Component* behaviour = nullptr);
  static CoroutineHandle DelayAction(DeferredWait waitObject, Action operation,
                                     engine::Component* behaviour = nullptr);
  static CoroutineHandle WaitForEndOfFrame(Action operation,
                                           engine::Component* behaviour = nullptr);
  // Each pair in order: wait, then run its action if present.
  static CoroutineHandle DelayAction(engine::Component* behaviour, std::vector<Pair> operations);
  static Pair PackCoroutine(double delay, Action operation) {
    return {DeferredWait::Seconds(delay), std::move(operation)};
  }
  static Pair PackCoroutine(DeferredWait delay, Action operation) {
    return {delay, std::move(operation)};
  }
  // Runs the action the first time the condition answers false (checked now, then once per
  // frame); with no condition the action runs at once, inside this call.
  static CoroutineHandle WaitUntil(Condition waitCondition, Action operation,
                                   engine::Component* behaviour = nullptr);

  // The owner used when none is given; null when there is no "GameManager" scene object.
  static engine::Component* DefaultOwner();
};

}  // namespace morvane
