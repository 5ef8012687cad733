#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "src/content/md5.h"

namespace morvane {

// The digests of a list of files, computed on the digest pool's workers. Created, polled and
// destroyed on the main thread: a stepwise task waits with waitUntil(finished) on later frames, so
// the main thread never blocks on hashing. While it runs, the frame clock keeps to the wall clock.
class DigestBatch {
 public:
  explicit DigestBatch(std::vector<std::filesystem::path> files);
  DigestBatch(const DigestBatch&) = delete;
  DigestBatch& operator=(const DigestBatch&) = delete;

  // True once every file has been digested (or the batch was cancelled and the workers let go).
  bool finished();
  std::size_t size() const { return files_.size(); }
  const std::filesystem::path& file(std::size_t index) const { return files_[index]; }
  // Valid once finished(); a cancelled batch leaves the files it skipped without a digest.
  const FileDigest& result(std::size_t index) const { return results_[index]; }
  const std::vector<FileDigest>& results() const { return results_; }
  // How far the workers got, readable at any time.
  std::size_t doneCount() const {
    return files_.size() - remaining_.load(std::memory_order_acquire);
  }
  std::uint64_t doneBytes() const { return doneBytes_.load(std::memory_order_relaxed); }
  // Files not yet started are skipped.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

 private:
  friend class DigestPool;
  void runOne(std::size_t index);

  std::vector<std::filesystem::path> files_;
  std::vector<FileDigest> results_;
  std::atomic<std::size_t> remaining_;
  std::atomic<std::uint64_t> doneBytes_{0};
  std::atomic<bool> cancelled_{false};
  std::optional<engine::ExternalWait> outsideWait_;
};

// A fixed set of worker threads that digest files, one file per job, so a batch spreads over all
// workers.
class DigestPool {
 public:
  // As many workers as cores, at most 16.
  static unsigned defaultWorkerCount();
  explicit DigestPool(unsigned workers = defaultWorkerCount());
  // Finishes the file each worker is on; the rest of the queue is dropped.
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // The process-wide pool, made on first use.
  static DigestPool& instance();

  std::shared_ptr<DigestBatch> digest(std::vector<std::filesystem::path> files);
  unsigned workerCount() const { return static_cast<unsigned>(workers_.size()); }

 private:
  struct Job {
    std::shared_ptr<DigestBatch> batch;
    std::size_t index;
  };
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::vector<std::jthread> workers_;
};

}  // namespace morvane
