/*
 * Runs a component's lifecycle hooks and its stepwise tasks, which are coroutines resumed from the
 * frame loop. Flags keep create, enable and disable from being delivered twice in a row, and
 * errors from hooks and tasks go to the scene. startTask runs a task to its first wait and
 * resumeDueTasks continues it when that wait is over. Both mark a task as running while it is on
 * the stack, so that stopping it then only flags it.
 */
#include "engine/component.h"

#include <exception>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace morvane::engine {

// A started task and its coroutine frame. Erasing the entry destroys the frame, finished or
// suspended, so an entry must not be erased while its coroutine runs.
struct Component::RunningTask {
  detail::TaskRoot root;
  Task::Handle handle;
  bool running = false;
  bool cancelled = false;
  ~RunningTask() {
    if (handle) handle.destroy();
  }
};

namespace {
// Ids start at 1, which leaves 0 for "not started" in startTask.
std::uint64_t nextTaskId() {
  static std::uint64_t next = 1;  // main thread only
  return next++;
}
}  // namespace

Component::Component() = default;
Component::Component(FrameHooks hooks) : hooks_(hooks) {}
// Defined here because destroying tasks_ needs the complete RunningTask.
Component::~Component() = default;

void Component::guarded(std::string_view name, void (Component::*hook)()) {
  try {
    (this->*hook)();
  } catch (const std::exception& e) {
    object_->scene().reportHookError(*this, name, e);
  }
}

void Component::deliverCreate() {
  if (created_) return;
  // Set before the hook runs, so a nested call cannot run it again, and a hook that throws is not
  // retried.
  created_ = true;
  guarded("onCreate", &Component::onCreate);
}

void Component::deliverEnable() {
  if (live_) return;
  live_ = true;
  guarded("onEnable", &Component::onEnable);
}

void Component::deliverDisable() {
  if (!live_) return;
  live_ = false;
  guarded("onDisable", &Component::onDisable);
}

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before creation, or once destruction is pending, only the flag changes and no hook runs.
  if (!object_ || !created_ || destroyPending_) return;
  if (enabled && object_->activeInHierarchy())
    deliverEnable();
  else if (!enabled)
    deliverDisable();
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && object_ && object_->activeInHierarchy() && !destroyPending_;
}

void Component::destroy() {
  if (destroyPending_ || !object_) return;
  object_->scene().queueDestroy(*this);
}

// Returns 0 if the task was not started. Otherwise the id comes back even when the task has
// already finished, and stopTask then finds nothing to stop.
std::uint64_t Component::startTask(Task task) {
  if (!task.valid()) return 0;
  if (!object_ || !object_->activeInHierarchy() || destroyPending_) {
    EngineLog::instance().error("stepwise task not started: " + typeName() + " on \"" +
                                (object_ ? object_->name() : std::string("?")) +
                                "\" is inactive or being destroyed");
    return 0;
  }
  auto running = std::make_unique<RunningTask>();
  running->handle = task.release();
  running->handle.promise().root = &running->root;
  running->root.leaf = running->handle;
  running->root.id = nextTaskId();
  auto id = running->root.id;
  // The entry stays at this address even if the task starts others and tasks_ reallocates.
  auto* raw = running.get();
  tasks_.push_back(std::move(running));
  object_->scene().noteTaskOwner(*this);

  // Runs at once to its first wait, as a task started from a hook would.
  raw->running = true;
  raw->root.leaf.resume();
  raw->running = false;
  if (raw->handle.done()) finishTask(*raw);
  // Removes this entry only, since the call may come from another task that is still running.
  std::erase_if(tasks_, [raw](const std::unique_ptr<RunningTask>& t) {
    return t.get() == raw && (t->cancelled || t->handle.done());
  });
  return id;
}

void Component::stopTask(std::uint64_t id) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if ((*it)->root.id != id) continue;
    if ((*it)->running)
      (*it)->cancelled = true;  // it is on the stack now; removed when it suspends
    else
      tasks_.erase(it);
    return;
  }
}

// A task may call this on itself. Running tasks are flagged and stay until control returns to
// startTask or resumeDueTasks, which erase them; the others go at once.
void Component::stopAllTasks() {
  bool anyRunning = false;
  for (auto& task : tasks_)
    if (task->running) {
      task->cancelled = true;
      anyRunning = true;
    }
  if (!anyRunning) {
    tasks_.clear();
    return;
  }
  std::erase_if(tasks_, [](const std::unique_ptr<RunningTask>& t) { return !t->running; });
}

}  // namespace morvane::engine

namespace morvane::engine {

namespace {
// The earliest frame is a lower bound for every kind: with earliestFrame 11, a wait whose time is
// up at frame 10 still holds. End-of-frame waits end only in their own phase, and the other kinds
// never end in it. An unset condition or operation counts as over.
bool waitIsOver(const TaskWait& wait, TaskWait::Kind phase, const Time& time) {
  if (time.frameCount < wait.earliestFrame) return false;
  if (phase == TaskWait::Kind::EndOfFrame) return wait.kind == TaskWait::Kind::EndOfFrame;
  switch (wait.kind) {
    case TaskWait::Kind::None:
    case TaskWait::Kind::NextFrame:
      return true;
    case TaskWait::Kind::EndOfFrame:
      return false;
    case TaskWait::Kind::GameSeconds:
      return time.time >= wait.until;
    case TaskWait::Kind::RealSeconds:
      return time.realtimeSinceStartup >= wait.until;
    case TaskWait::Kind::Condition:
      return !wait.condition || wait.condition();
    case TaskWait::Kind::Operation:
      return !wait.operation || wait.operation->isDone();
  }
  return true;
}
}  // namespace

// Only reports an exception that ended the task; erasing the entry is left to the caller.
void Component::finishTask(RunningTask& task) {
  if (task.handle.done() && task.handle.promise().exception) {
    try {
      std::rethrow_exception(task.handle.promise().exception);
    } catch (const std::exception& e) {
      object_->scene().reportHookError(*this, "stepwise task", e);
    } catch (...) {
      object_->scene().reportHookError(*this, "stepwise task",
                                       std::runtime_error("unknown exception"));
    }
  }
}

void Component::resumeDueTasks(TaskWait::Kind phase) {
  auto* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  const Time& time = runtime->time();
  // Index loop: tasks started while resuming are appended and already ran to their first wait.
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    RunningTask* task = tasks_[i].get();
    if (task->cancelled || task->handle.done()) continue;
    bool over = false;
    try {
      over = waitIsOver(task->root.wait, phase, time);
    } catch (const std::exception& e) {
      object_->scene().reportHookError(*this, "stepwise task condition", e);
      // A condition that throws ends its task, or it would be evaluated and reported again on
      // later passes.
      task->cancelled = true;
      continue;
    }
    if (!over) continue;
    // Cleared before resuming, because the task may set its next wait while it runs.
    task->root.wait = {};
    task->running = true;
    task->root.leaf.resume();
    task->running = false;
    if (task->handle.done()) finishTask(*task);
    // The task may have deactivated the object or destroyed this component, so the remaining tasks
    // are not resumed in this pass.
    if (!object_->activeInHierarchy() || destroyPending_) break;
  }
  // Erased after the loop, so finished entries do not shift the indices while it runs.
  std::erase_if(tasks_, [](const std::unique_ptr<RunningTask>& t) {
    return !t->running && (t->cancelled || t->handle.done());
  });
}

}  // namespace morvane::engine
