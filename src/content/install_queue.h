#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/result.h"
#include "engine/runtime.h"
#include "src/util/atomic_file.h"

namespace morvane {

// Prepares downloaded content files on worker threads, so the main thread never waits on a
// digest, a write or a flush: each file is checked against its manifest size and digest and
// written whole under a temporary name beside its target. The owner then puts the files in place
// one by one, in its own order, with commit() (a rename); a file never committed is deleted.
//
// A file is reserved on the main thread before its download starts; its bytes may then be
// submitted from any thread, so the transfer's own thread can hand them over the moment they are
// complete instead of a frame later.
class InstallQueue {
 public:
  class Ticket {
   public:
    // Main thread: true once the file is staged or refused.
    bool finished();
    // Valid once finished.
    const engine::Status& status() const { return status_; }
    // Puts the staged file in place.
    engine::Status commit();
    // Whether bytes were submitted for it (from any thread).
    bool submitted() const { return submitted_.load(std::memory_order_acquire); }

   private:
    friend class InstallQueue;
    std::filesystem::path file_;
    std::int32_t size_ = 0;
    std::string md5_;
    std::atomic<bool> submitted_{false};
    std::atomic<bool> done_{false};
    engine::Status status_;
    StagedFile staged_;
    std::optional<engine::ExternalWait> outsideWait_;
  };
  // Submits bytes for one reserved file; callable from any thread, also after the queue is gone
  // (the file is then refused). Only the first call for a ticket counts.
  using Submit = std::function<void(std::string_view bytes)>;

  // Parallel writes let the disk flush several files at once. A worker waiting on a flush uses no
  // processor, so flushing queues get more of them than the cores.
  static unsigned defaultWorkerCount(bool flush = true);
  explicit InstallQueue(unsigned workers = defaultWorkerCount(), bool flush = true);
  // Finishes the files being written; the ones still waiting, and any submitted later, are
  // refused.
  ~InstallQueue();
  InstallQueue(const InstallQueue&) = delete;
  InstallQueue& operator=(const InstallQueue&) = delete;

  // Main thread.
  std::shared_ptr<Ticket> reserve(std::filesystem::path file, std::int32_t expectedSize,
                                  std::string expectedMd5);
  // The bytes are copied: the download that holds them may be dropped before the file is staged
  // (an earlier file failing cancels the update while workers are still writing).
  Submit submitter(const std::shared_ptr<Ticket>& ticket) const;
  void submit(const std::shared_ptr<Ticket>& ticket, std::string_view bytes) const {
    submitter(ticket)(bytes);
  }

 private:
  struct Job {
    std::shared_ptr<Ticket> ticket;
    std::string bytes;
  };
  // Shared with the submitters, which may outlive the queue.
  struct Shared {
    bool flush = true;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::deque<Job> jobs;
    bool closed = false;
  };
  static void refuse(Ticket& ticket);
  static void work(Shared& shared, std::stop_token stop);

  std::shared_ptr<Shared> shared_;
  std::vector<std::jthread> workers_;
};

}  // namespace morvane
