/*
 * Implements how stepwise tasks suspend and resume. Awaiting a task links the child to its parent
 * and makes it the root's leaf; when the child ends, its final awaiter hands control back to the
 * parent. The wait helpers build a TaskWait from the current frame and clocks, and WaitAwaiter
 * moves it into the root, beside the coroutine to resume.
 */
#include "engine/task.h"

#include "engine/runtime.h"

namespace morvane::engine {

// The returned handle is resumed directly, without growing the stack; the no-op handle gives
// control back to whoever resumed the task.
std::coroutine_handle<> Task::promise_type::FinalAwaiter::await_suspend(Handle self) noexcept {
  auto& promise = self.promise();
  if (promise.continuation) {
    // A nested task ended: the awaiting task is the leaf again and continues right away.
    if (promise.root) promise.root->leaf = promise.continuation;
    return promise.continuation;
  }
  return std::noop_coroutine();
}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, {});
  }
  return *this;
}

Task::~Task() {
  if (handle_) handle_.destroy();
}

std::coroutine_handle<> Task::nest(Handle child, std::coroutine_handle<> parent,
                                   detail::TaskRoot* root) noexcept {
  child.promise().continuation = parent;
  child.promise().root = root;
  // With A awaiting B and B awaiting C, the leaf is C, then B again once C ends. Returning the
  // child starts it at once.
  if (root) root->leaf = child;
  return child;
}

// An exception that ended the child is thrown again inside the awaiting task.
void Task::NestedAwaiter::await_resume() const {
  if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
}

namespace detail {
void WaitAwaiter::await_suspend(Task::Handle self) noexcept {
  auto* root = self.promise().root;
  if (!root) return;
  root->leaf = self;
  root->wait = std::move(wait);
}
}  // namespace detail

namespace {
std::int64_t frameNow() {
  auto* runtime = Runtime::currentOrNull();
  return runtime ? runtime->time().frameCount : 0;
}

detail::WaitAwaiter make(TaskWait::Kind kind, std::int64_t framesAhead = 1) {
  detail::WaitAwaiter awaiter;
  awaiter.wait.kind = kind;
  // At frame 100 the default gives 101, so even a wait of zero seconds lasts until the next frame;
  // endOfFrame() passes 0 and keeps 100.
  awaiter.wait.earliestFrame = frameNow() + framesAhead;
  return awaiter;
}
}  // namespace

detail::WaitAwaiter nextFrame() {
  return make(TaskWait::Kind::NextFrame);
}

detail::WaitAwaiter endOfFrame() {
  return make(TaskWait::Kind::EndOfFrame, 0);
}

detail::WaitAwaiter waitFrames(int frames) {
  return make(TaskWait::Kind::NextFrame, frames < 1 ? 1 : frames);
}

detail::WaitAwaiter waitSeconds(double seconds) {
  auto awaiter = make(TaskWait::Kind::GameSeconds);
  auto* runtime = Runtime::currentOrNull();
  awaiter.wait.until = (runtime ? runtime->time().time : 0) + seconds;
  return awaiter;
}

detail::WaitAwaiter waitRealSeconds(double seconds) {
  auto awaiter = make(TaskWait::Kind::RealSeconds);
  auto* runtime = Runtime::currentOrNull();
  awaiter.wait.until = (runtime ? runtime->time().realtimeSinceStartup : 0) + seconds;
  return awaiter;
}

detail::WaitAwaiter waitUntil(std::function<bool()> condition) {
  auto awaiter = make(TaskWait::Kind::Condition);
  awaiter.wait.condition = std::move(condition);
  return awaiter;
}

detail::WaitAwaiter waitWhile(std::function<bool()> condition) {
  return waitUntil([condition = std::move(condition)] { return !condition(); });
}

detail::WaitAwaiter waitFor(const AsyncOperation& operation) {
  auto awaiter = make(TaskWait::Kind::Operation);
  // Just the address is kept, so the operation must outlive the wait.
  awaiter.wait.operation = &operation;
  return awaiter;
}

}  // namespace morvane::engine
