/*
 * Runs script actions later, as coroutine tasks owned by a scene component. The public functions
 * check their arguments, wrap the action in one of the small coroutines below and hand it to
 * start(), which picks the owner and returns a handle for stopping the task. An empty handle means
 * that no task was started. Waits go through waitFor, which turns a DeferredWait into the matching
 * engine wait.
 */
#include "src/util/coroutine_agent.h"

#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/task.h"

namespace morvane {
namespace {

// Coroutine parameters are taken by value: the frame keeps its own copies.
engine::Task waitFor(DeferredWait wait) {
  switch (wait.kind()) {
    case DeferredWait::Kind::GameSeconds:
      co_await engine::waitSeconds(wait.seconds());
      break;
    case DeferredWait::Kind::RealSeconds:
      co_await engine::waitRealSeconds(wait.seconds());
      break;
    case DeferredWait::Kind::EndOfFrame:
      co_await engine::endOfFrame();
      break;
    case DeferredWait::Kind::NextFrame:
      co_await engine::nextFrame();
      break;
    case DeferredWait::Kind::Operation:
      // A wait without an operation finishes at once instead of dereferencing null.
      if (wait.operation()) co_await engine::waitFor(*wait.operation());
      break;
  }
}

// The action is called unchecked, so callers must refuse an empty one first, as DelayAction does.
engine::Task delayed(DeferredWait wait, CoroutineAgent::Action action) {
  co_await waitFor(wait);
  action();
}

// Waits run one after another, so delays add up: pairs of 1 s and 2 s run their actions about 1 s
// and 3 s after the start. A pair without an action is a pure pause. The loop's references stay
// valid across suspensions because the vector lives in the coroutine frame.
engine::Task sequence(std::vector<CoroutineAgent::Pair> operations) {
  for (auto& [wait, action] : operations) {
    co_await waitFor(wait);
    if (action) action();
  }
}

// Waits for as long as the condition returns true and runs the action once it returns false. The
// test comes first, so a condition that is already false costs no frame.
engine::Task whileHolds(CoroutineAgent::Condition condition, CoroutineAgent::Action action) {
  while (condition()) co_await engine::nextFrame();
  action();
}

// A given component takes precedence over the default owner. With neither, the error is logged and
// the task is dropped without being started.
CoroutineHandle start(engine::Component* behaviour, engine::Task task) {
  engine::Component* owner = behaviour ? behaviour : CoroutineAgent::DefaultOwner();
  if (!owner) {
    engine::EngineLog::instance().error(
        "CoroutineAgent: no component to run the task (no \"GameManager\" scene object)");
    return {};
  }
  const std::uint64_t id = owner->startTask(std::move(task));
  return {engine::Ref<engine::Component>(owner), id};
}

}  // namespace

// Does nothing for an empty handle, whose id is 0, or when the reference yields no component.
void CoroutineHandle::Stop() const {
  if (engine::Component* component = owner.get(); component && id != 0) component->stopTask(id);
}

engine::Component* CoroutineAgent::DefaultOwner() {
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  if (!runtime) return nullptr;
  engine::SceneObject* manager = runtime->scene().find("GameManager");
  if (!manager) return nullptr;
  // The component whose type name is "GameManager" is preferred; failing that, a component of the
  // same object serves, and the result may be null if it has none.
  for (engine::Component* component : manager->getComponents<engine::Component>())
    if (component->typeName() == "GameManager") return component;
  return manager->getComponent<engine::Component>();
}

CoroutineHandle CoroutineAgent::DelayAction(double delay, Action operation,
                                            engine::Component* behaviour) {
  return DelayAction(DeferredWait::Seconds(delay), std::move(operation), behaviour);
}

CoroutineHandle CoroutineAgent::DelayAction(DeferredWait waitObject, Action operation,
                                            engine::Component* behaviour) {
  // Without an action there is nothing to wait for, so no task is started and no owner is needed.
  if (!operation) return {};
  return start(behaviour, delayed(waitObject, std::move(operation)));
}

CoroutineHandle CoroutineAgent::WaitForEndOfFrame(Action operation, engine::Component* behaviour) {
  return DelayAction(DeferredWait::EndOfFrame(), std::move(operation), behaviour);
}

// The whole list runs as a single task, so stopping the handle also cancels the pairs not yet
// reached.
CoroutineHandle CoroutineAgent::DelayAction(engine::Component* behaviour,
                                            std::vector<Pair> operations) {
  if (operations.empty()) return {};
  return start(behaviour, sequence(std::move(operations)));
}

CoroutineHandle CoroutineAgent::WaitUntil(Condition waitCondition, Action operation,
                                          engine::Component* behaviour) {
  if (!operation) return {};
  // Without a condition the action runs inside this call, before it returns, so there is no task
  // to stop and the handle is empty.
  if (!waitCondition) {
    operation();
    return {};
  }
  return start(behaviour, whileHolds(std::move(waitCondition), std::move(operation)));
}

}  // namespace morvane
