#include "src/content/install_queue.h"

#include <algorithm>

#include "src/content/content_file.h"

namespace morvane {

bool InstallQueue::Ticket::finished() {
  if (!done_.load(std::memory_order_acquire)) return false;
  outsideWait_.reset();
  return true;
}

engine::Status InstallQueue::Ticket::commit() {
  if (!finished()) return engine::Status::failure("the file is not written yet");
  if (!status_.ok()) return status_;
  return staged_.commit();
}

unsigned InstallQueue::defaultWorkerCount() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

InstallQueue::InstallQueue(unsigned workers, bool flush) : flush_(flush) {
  workers = std::max(workers, 1u);
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

InstallQueue::~InstallQueue() {
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
  for (Job& job : jobs_) {
    job.ticket->status_ = engine::Status::failure("not put in place: the update ended first");
    job.ticket->done_.store(true, std::memory_order_release);
  }
}

std::shared_ptr<InstallQueue::Ticket> InstallQueue::prepare(std::filesystem::path file,
                                                            std::string_view bytes,
                                                            std::int32_t expectedSize,
                                                            std::string expectedMd5) {
  auto ticket = std::make_shared<Ticket>();
  ticket->outsideWait_.emplace();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(
        {ticket, std::move(file), std::string(bytes), expectedSize, std::move(expectedMd5)});
  }
  wake_.notify_one();
  return ticket;
}

void InstallQueue::work(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.ticket->status_ =
        stageContentFile(job.file, job.bytes, job.size, job.md5, flush_, job.ticket->staged_);
    job.ticket->done_.store(true, std::memory_order_release);
  }
}

}  // namespace morvane
