/*
 * Checks and writes downloaded files on worker threads and leaves the final rename to the owner. A
 * file passes from reserve() through its submitter into the shared job list, a worker stages it
 * and sets done_, and the owner polls finished() and then calls commit(). The mutex guards the job
 * list and the closed flag; a ticket's result needs no lock, because it is published through
 * done_.
 */
#include "src/content/install_queue.h"

#include <algorithm>

#include "src/content/content_file.h"

namespace morvane {

bool InstallQueue::Ticket::finished() {
  // The acquire pairs with the release store in work() and refuse(), so status_ and staged_ are
  // complete once this reads true.
  if (!done_.load(std::memory_order_acquire)) return false;
  outsideWait_.reset();
  return true;
}

engine::Status InstallQueue::Ticket::commit() {
  if (!finished()) return engine::Status::failure("the file is not written yet");
  if (!status_.ok()) return status_;
  return staged_.commit();
}

unsigned InstallQueue::defaultWorkerCount(bool flush) {
  // hardware_concurrency() may return 0, which the clamp lifts to 1. With 16 cores the result is 8
  // workers, or 32 when flushing.
  unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return flush ? 4 * cores : cores;
}

InstallQueue::InstallQueue(unsigned workers, bool flush) : shared_(std::make_shared<Shared>()) {
  shared_->flush = flush;
  workers = std::max(workers, 1u);
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([shared = shared_](std::stop_token stop) { work(*shared, stop); });
}

InstallQueue::~InstallQueue() {
  // Every worker is told to stop before the first join, so they wind down together.
  for (auto& worker : workers_) worker.request_stop();
  shared_->wake.notify_all();
  workers_.clear();  // joins
  std::lock_guard lock(shared_->mutex);
  // Set under the mutex that submitters take, so a later submission is refused instead of landing
  // in a list that no worker reads.
  shared_->closed = true;
  for (Job& job : shared_->jobs) refuse(*job.ticket);
  shared_->jobs.clear();
}

void InstallQueue::refuse(Ticket& ticket) {
  ticket.status_ = engine::Status::failure("not put in place: the update ended first");
  ticket.done_.store(true, std::memory_order_release);
}

std::shared_ptr<InstallQueue::Ticket> InstallQueue::reserve(std::filesystem::path file,
                                                            std::int32_t expectedSize,
                                                            std::string expectedMd5) {
  auto ticket = std::make_shared<Ticket>();
  ticket->file_ = std::move(file);
  ticket->size_ = expectedSize;
  ticket->md5_ = std::move(expectedMd5);
  ticket->outsideWait_.emplace();
  return ticket;
}

InstallQueue::Submit InstallQueue::submitter(const std::shared_ptr<Ticket>& ticket) const {
  return [shared = shared_, ticket](std::string_view bytes) {
    if (ticket->submitted_.exchange(true, std::memory_order_acq_rel)) return;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) return refuse(*ticket);
      shared->jobs.push_back({ticket, std::string(bytes)});
    }
    shared->wake.notify_one();
  };
}

void InstallQueue::work(Shared& shared, std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(shared.mutex);
      if (!shared.wake.wait(lock, stop, [&] { return !shared.jobs.empty(); })) return;
      job = std::move(shared.jobs.front());
      shared.jobs.pop_front();
    }
    Ticket& ticket = *job.ticket;
    // Runs without the mutex, so files are staged in parallel and submitters need not wait for a
    // write.
    ticket.status_ = stageContentFile(ticket.file_, job.bytes, ticket.size_, ticket.md5_,
                                      shared.flush, ticket.staged_);
    ticket.done_.store(true, std::memory_order_release);
  }
}

}  // namespace morvane
