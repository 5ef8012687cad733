#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/io/main_thread_queue.h"
#include "engine/io/runtime_link.h"

namespace morvane::engine {

// One worker thread for local file work (opening bundles) that runs beside the main thread. A job
// runs on the worker and returns its completion, which runs on the main thread at the next
// deliverCompleted(). Jobs run in the order posted. While an engine runtime runs, delivery is one
// of its frame pumps. A job is local work, not outside I/O, and does not hold the frame clock to
// the wall clock; instead the frame pump waits for the jobs posted before it, up to one frame's
// time, so a read shorter than a frame is always delivered on the next frame and a longer one
// lets frames go on at about the wall clock's pace. While an outside wait holds the clock the
// pump does not wait. Whoever needs a result in the same frame waits for it (see
// AsyncOperation::settle). post() and delivery happen on the main thread.
class BackgroundWorker {
 public:
  using Completion = std::function<void()>;
  using Job = std::function<Completion()>;

  BackgroundWorker();
  // Finishes the job in progress, drops the rest and every undelivered completion.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // The process-wide worker engine facilities use by default.
  static BackgroundWorker& shared();

  void post(Job job);
  // Main thread, once per frame: runs the completions of finished jobs. Returns how many ran.
  std::size_t deliverCompleted() { return completions_.drain(); }
  // Blocks until a completion is ready or the time is up (tests, shutdown).
  bool waitForCompletion(std::chrono::milliseconds timeout) {
    return completions_.waitForItems(timeout);
  }

 private:
  void run();
  // Blocks until every job posted so far has run, or for one frame's time at most.
  void waitForPosted();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ranAll_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::uint64_t posted_ = 0;  // under mutex_
  std::uint64_t ran_ = 0;     // under mutex_
  MainThreadQueue completions_;
  RuntimeLink link_;
  std::thread thread_;
};

}  // namespace morvane::engine
