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

#include "engine/runtime.h"
#include "src/util/status.h"

namespace morvane {

// Puts downloaded content files in place on a worker thread, one after the other in the order
// they were handed over, so the main thread never waits on a digest, a write or a flush. Each file
// is checked against its manifest size and digest and replaced whole (installContentFile). Once
// one file fails, every later one is refused, so nothing after a failed file is ever put in place.
class InstallQueue {
 public:
  struct Ticket {
    // Set by the worker once `status` holds the outcome.
    std::atomic<bool> done{false};
    Status status = Status::success();
    // Polled on the main thread: true once the outcome is in.
    bool finished();

   private:
    friend class InstallQueue;
    std::optional<engine::ExternalWait> outsideWait;
  };

  InstallQueue();
  // Finishes the file being written; the ones still waiting are refused.
  ~InstallQueue();
  InstallQueue(const InstallQueue&) = delete;
  InstallQueue& operator=(const InstallQueue&) = delete;

  // `bytes` must stay valid until the ticket is finished.
  std::shared_ptr<Ticket> install(std::filesystem::path file, std::string_view bytes,
                                  std::int32_t expectedSize, std::string expectedMd5);

 private:
  struct Job {
    std::shared_ptr<Ticket> ticket;
    std::filesystem::path file;
    std::string_view bytes;
    std::int32_t size = 0;
    std::string md5;
  };
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  bool failed_ = false;  // worker only
  std::jthread worker_;
};

}  // namespace morvane
