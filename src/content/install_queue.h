#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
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

   private:
    friend class InstallQueue;
    std::atomic<bool> done_{false};
    engine::Status status_;
    StagedFile staged_;
    std::optional<engine::ExternalWait> outsideWait_;
  };

  // Parallel writes let the disk flush several files at once.
  static unsigned defaultWorkerCount();
  explicit InstallQueue(unsigned workers = defaultWorkerCount(), bool flush = true);
  // Finishes the files being written; the ones still waiting are refused.
  ~InstallQueue();
  InstallQueue(const InstallQueue&) = delete;
  InstallQueue& operator=(const InstallQueue&) = delete;

  // The bytes are copied: the download that holds them may be dropped before the file is staged
  // (an earlier file failing cancels the update while workers are still writing).
  std::shared_ptr<Ticket> prepare(std::filesystem::path file, std::string_view bytes,
                                  std::int32_t expectedSize, std::string expectedMd5);

 private:
  struct Job {
    std::shared_ptr<Ticket> ticket;
    std::filesystem::path file;
    std::string bytes;
    std::int32_t size = 0;
    std::string md5;
  };
  void work(std::stop_token stop);

  bool flush_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::vector<std::jthread> workers_;
};

}  // namespace morvane
