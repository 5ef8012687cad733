#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/async_operation.h"
#include "engine/bundle/bundle.h"
#include "engine/result.h"
#include "engine/tracked.h"

namespace morvane::engine {

// A bundle being opened on a worker thread. Once done, takeBundle() hands over the open bundle
// (or nothing), and error() tells why it failed. It completes on the main thread when the
// worker's completions are delivered, or earlier when a task awaits it (settle): the read is
// local work, so the awaiting task waits for it right there instead of a frame.
class BundleOpenOperation : public AsyncOperation, public Tracked {
 public:
  using Outcome = Result<std::unique_ptr<Bundle>>;

  // Where the worker leaves its outcome; shared by the operation and the worker's job.
  class Slot {
   public:
    void fill(Outcome outcome);
    // Blocks until filled, then hands the outcome over once.
    Outcome take();
    std::optional<Outcome> tryTake();

   private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<Outcome> outcome_;
    bool taken_ = false;
  };

  explicit BundleOpenOperation(std::string file)
      : file_(std::move(file)), slot_(std::make_shared<Slot>()) {}

  const std::string& file() const { return file_; }
  bool succeeded() const { return isDone() && error_.empty(); }
  const std::string& error() const { return error_; }
  // The open bundle, once; null before done, after a failure, or when already taken.
  std::unique_ptr<Bundle> takeBundle() { return std::move(bundle_); }

  const std::shared_ptr<Slot>& slot() const { return slot_; }
  // Main thread: the worker's completion was delivered.
  void deliver();
  bool settle() override;

 private:
  void complete(Outcome outcome);

  std::string file_;
  std::shared_ptr<Slot> slot_;
  std::unique_ptr<Bundle> bundle_;
  std::string error_;
};

}  // namespace morvane::engine
