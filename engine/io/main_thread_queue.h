#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace morvane::engine {

// Work finished on another thread, waiting to be handed over on the main thread. Any thread may
// post; only the main thread drains, once per frame (a frame pump), so every completion and
// progress callback runs there.
class MainThreadQueue {
 public:
  void post(std::function<void()> item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_all();
  }

  // Runs everything posted so far (items posted while draining wait for the next drain, so one
  // frame never spins on a busy producer). Returns how many ran.
  std::size_t drain() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(items_);
    }
    for (auto& item : batch) item();
    return batch.size();
  }

  // Blocks until something is waiting to be drained or the time is up; true if something is.
  bool waitForItems(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [this] { return !items_.empty(); });
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

  // Drops what waits without running it (shutdown).
  void clear() {
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::function<void()>> items_;
};

}  // namespace morvane::engine
