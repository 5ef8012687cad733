#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane::engine {
class Runtime;
}

namespace morvane::sdk {

// Hands the services' deliveries to the engine's main thread: work posted from any thread runs in
// a frame pump, at the start of a frame, once its time (real time since start-up) has come.
// Created and destroyed on the main thread while the runtime lives.
class ServiceDeliveryQueue {
 public:
  explicit ServiceDeliveryQueue(engine::Runtime& runtime);
  ~ServiceDeliveryQueue();
  ServiceDeliveryQueue(const ServiceDeliveryQueue&) = delete;
  ServiceDeliveryQueue& operator=(const ServiceDeliveryQueue&) = delete;

  // Runs fn on the main thread no sooner than delaySeconds of real time from now. From a worker
  // thread "now" is the frame that picks the work up; never earlier than the next frame.
  void post(std::function<void()> fn, double delaySeconds = 0);
  // Runs fn on the main thread once real time since start-up reaches realTime (next frame at the
  // earliest).
  void postAt(std::function<void()> fn, double realTime);

  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
  std::thread::id mainThread() const { return mainThread_; }
  // Work not yet run (posted or waiting for its time).
  std::size_t pendingCount() const;

 private:
  struct Item {
    std::function<void()> fn;
    double due = 0;
    std::uint64_t order = 0;
    bool relative = false;       // due is a delay from pick-up
    std::int64_t notBefore = 0;  // frame count that may run it first
  };
  void pump();

  engine::Runtime& runtime_;
  std::thread::id mainThread_;
  std::uint64_t pumpId_ = 0;
  mutable std::mutex mutex_;
  std::vector<Item> incoming_;  // guarded by mutex_
  std::vector<Item> waiting_;   // main thread only
  std::uint64_t nextOrder_ = 1;
};

}  // namespace morvane::sdk
