#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "engine/async_operation.h"

namespace morvane::engine {

class Component;

// What a suspended stepwise task is waiting for.
struct TaskWait {
  enum class Kind { None, NextFrame, EndOfFrame, GameSeconds, RealSeconds, Condition, Operation };
  Kind kind = Kind::None;
  double until = 0;                // GameSeconds: game time; RealSeconds: real time
  std::int64_t earliestFrame = 0;  // never resumed before this frame count
  std::function<bool()> condition;
  const AsyncOperation* operation = nullptr;
};

namespace detail {
struct TaskRoot;
}

// A stepwise task: a coroutine that runs on the main thread and resumes on later frames. It is
// started by and owned by a component (Component::startTask) and ends with it. Inside:
//   co_await nextFrame();  co_await waitSeconds(2);  co_await waitFor(request);  co_await other();
// Awaiting an operation that is already complete goes on at once, in the same frame.
class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    detail::TaskRoot* root = nullptr;
    std::coroutine_handle<> continuation;  // the task awaiting this one, if nested
    std::exception_ptr exception;

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(Handle self) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
  };

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept;
  ~Task();

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }

  // Awaiting a task from another runs it as a nested step; the outer one resumes when it ends.
  struct NestedAwaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      return nest(child, parent, parent.promise().root);
    }
    void await_resume() const;
  };
  NestedAwaiter operator co_await() && noexcept { return {handle_}; }
  NestedAwaiter operator co_await() & noexcept { return {handle_}; }

  Handle release() { return std::exchange(handle_, {}); }

 private:
  explicit Task(Handle handle) : handle_(handle) {}
  static std::coroutine_handle<> nest(Handle child, std::coroutine_handle<> parent,
                                      detail::TaskRoot* root) noexcept;
  Handle handle_;
};

namespace detail {
// Book-keeping of one running top-level task: which coroutine to resume and on what condition.
struct TaskRoot {
  std::coroutine_handle<> leaf;
  TaskWait wait;
  std::uint64_t id = 0;
};

// The awaiter every wait helper returns: records the wait in the task's root and suspends. An
// operation that is already done does not suspend the task.
struct WaitAwaiter {
  TaskWait wait;
  bool await_ready() const noexcept {
    return wait.kind == TaskWait::Kind::Operation && wait.operation && wait.operation->isDone();
  }
  void await_suspend(Task::Handle self) noexcept;
  void await_resume() const noexcept {}
};
}  // namespace detail

// Wait helpers. The frame count and clocks are read from the running engine when called.
detail::WaitAwaiter nextFrame();
detail::WaitAwaiter endOfFrame();
detail::WaitAwaiter waitFrames(int frames);
detail::WaitAwaiter waitSeconds(double seconds);      // game time (scaled)
detail::WaitAwaiter waitRealSeconds(double seconds);  // real time (unscaled, runs while paused)
detail::WaitAwaiter waitUntil(std::function<bool()> condition);
detail::WaitAwaiter waitWhile(std::function<bool()> condition);
detail::WaitAwaiter waitFor(const AsyncOperation& operation);

}  // namespace morvane::engine
