/*
 * Carries actions from other threads to the main thread's frame update. QueueEvent appends to a
 * queue under a lock and clears an atomic flag. RunQueuedEvents tests that flag first, so a frame
 * with nothing queued takes no lock; otherwise it moves the batch to a second queue under the lock
 * and runs it after releasing the lock.
 */
#include "src/util/event_processor.h"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>

#include "engine/engine_log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace morvane {
namespace {

struct Queue {
  std::mutex m_queueLock;
  std::deque<std::function<void()>> m_queuedEvents;     // guarded by m_queueLock
  std::deque<std::function<void()>> m_executingEvents;  // main thread only
  // True while nothing is queued. It is written only with m_queueLock held, in step with the
  // queue, but read without it.
  std::atomic<bool> noActionQueueToExecuteUpdateFunc{true};
};

Queue& queue() {
  static Queue q;
  return q;
}

}  // namespace

void EventProcessor::QueueEvent(std::function<void()> action) {
  // Calling an empty std::function throws, so one is dropped here.
  if (!action) return;
  Queue& q = queue();
  std::lock_guard lock(q.m_queueLock);
  q.m_queuedEvents.push_back(std::move(action));
  q.noActionQueueToExecuteUpdateFunc.store(false);
}

void EventProcessor::RunQueuedEvents() {
  Queue& q = queue();
  if (q.noActionQueueToExecuteUpdateFunc.load()) return;
  {
    std::lock_guard lock(q.m_queueLock);
    for (auto& action : q.m_queuedEvents) q.m_executingEvents.push_back(std::move(action));
    q.m_queuedEvents.clear();
    q.noActionQueueToExecuteUpdateFunc.store(true);
  }
  // Without the lock, so an action may queue more (they run next frame).
  while (!q.m_executingEvents.empty()) {
    // Taken off the queue before the call, so an action that throws is not run again.
    std::function<void()> action = std::move(q.m_executingEvents.front());
    q.m_executingEvents.pop_front();
    try {
      action();
    } catch (const std::exception& e) {
      engine::EngineLog::instance().error(std::string("EventProcessor: a queued action failed: ") +
                                          e.what());
    }
  }
}

std::size_t EventProcessor::QueuedEventCount() {
  Queue& q = queue();
  std::lock_guard lock(q.m_queueLock);
  return q.m_queuedEvents.size();
}

EventProcessor& EventProcessor::Ensure(engine::Scene& scene) {
  // An object of that name without the component does not count; a new one is then created.
  if (engine::SceneObject* existing = scene.find(ObjectName))
    if (auto* processor = existing->getComponent<EventProcessor>()) return *processor;
  engine::SceneObject& object = scene.create(ObjectName);
  object.keepAcrossLoads();
  return object.addComponent<EventProcessor>();
}

}  // namespace morvane
