#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/component.h"

namespace morvane::engine {
class Scene;
}

namespace morvane {

// The process-wide queue through which other threads hand actions to the main thread. The
// component, on a scene object kept across scene loads, runs what was queued once per frame, in
// the order the actions took the lock; an action queued while others run waits for the next
// frame.
class EventProcessor : public engine::Component {
 public:
  static constexpr const char* ObjectName = "EventProcessor";

  // Any thread.
  static void QueueEvent(std::function<void()> action);

  // Main thread: takes everything queued so far and runs it (the per-frame step).
  static void RunQueuedEvents();
  static std::size_t QueuedEventCount();

  // Creates the "EventProcessor" scene object with this component unless one exists.
  static EventProcessor& Ensure(engine::Scene& scene);

  EventProcessor() : Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "EventProcessor"; }

 protected:
  void onUpdate() override { RunQueuedEvents(); }
};

}  // namespace morvane
