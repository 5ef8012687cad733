/*
 * Hashes files on worker threads that share one locked queue. A batch is queued as one job per
 * file, and each job holds the batch alive until it has run. Workers write to separate result
 * slots without a lock and count down an atomic, which the polling thread reads to learn that the
 * results are ready.
 */
#include "src/content/digest_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace morvane {

DigestBatch::DigestBatch(std::vector<std::filesystem::path> files)
    : files_(std::move(files)), results_(files_.size()), remaining_(files_.size()) {
  // An empty batch is finished from the start, so it registers no outside wait.
  if (!files_.empty()) outsideWait_.emplace();
}

bool DigestBatch::finished() {
  // This acquire pairs with the release in runOne's countdown, making the workers' result writes
  // visible once zero is read.
  if (remaining_.load(std::memory_order_acquire) != 0) return false;
  outsideWait_.reset();
  return true;
}

void DigestBatch::runOne(std::size_t index) {
  if (!cancelled_.load(std::memory_order_relaxed)) {
    results_[index] = md5File(files_[index]);
    doneBytes_.fetch_add(results_[index].bytes, std::memory_order_relaxed);
  }
  remaining_.fetch_sub(1, std::memory_order_acq_rel);
}

unsigned DigestPool::defaultWorkerCount() {
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one worker.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

DigestPool::DigestPool(unsigned workers) {
  workers = std::max(workers, 1u);
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

DigestPool::~DigestPool() {
  {
    std::lock_guard lock(mutex_);
    // Dropped jobs still count down, so no batch waits for ever.
    for (Job& job : jobs_) job.batch->remaining_.fetch_sub(1, std::memory_order_acq_rel);
    jobs_.clear();
  }
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

DigestPool& DigestPool::instance() {
  static DigestPool pool;
  return pool;
}

std::shared_ptr<DigestBatch> DigestPool::digest(std::vector<std::filesystem::path> files) {
  auto batch = std::make_shared<DigestBatch>(std::move(files));
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < batch->size(); ++i) jobs_.push_back({batch, i});
  }
  wake_.notify_all();
  return batch;
}

void DigestPool::work(std::stop_token stop) {
  // Below the main thread, so a frame is never kept waiting for a core by hashing.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // After a stop request this still returns true while jobs remain, so the destructor empties
      // the queue before it asks the workers to stop.
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.batch->runOne(job.index);
  }
}

}  // namespace morvane
