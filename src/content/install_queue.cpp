#include "src/content/install_queue.h"

#include "src/content/content_file.h"

namespace morvane {

bool InstallQueue::Ticket::finished() {
  if (!done.load(std::memory_order_acquire)) return false;
  outsideWait.reset();
  return true;
}

InstallQueue::InstallQueue() : worker_([this](std::stop_token stop) { work(stop); }) {}

InstallQueue::~InstallQueue() {
  worker_.request_stop();
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (Job& job : jobs_) {
    job.ticket->status = Status::failure("not put in place: the update ended first");
    job.ticket->done.store(true, std::memory_order_release);
  }
}

std::shared_ptr<InstallQueue::Ticket> InstallQueue::install(std::filesystem::path file,
                                                            std::string_view bytes,
                                                            std::int32_t expectedSize,
                                                            std::string expectedMd5) {
  auto ticket = std::make_shared<Ticket>();
  ticket->outsideWait.emplace();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({ticket, std::move(file), bytes, expectedSize, std::move(expectedMd5)});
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
    if (failed_) {
      job.ticket->status =
          Status::failure("not put in place: an earlier file of the update failed");
    } else {
      job.ticket->status = installContentFile(job.file, job.bytes, job.size, job.md5);
      failed_ = !job.ticket->status.ok();
    }
    job.ticket->done.store(true, std::memory_order_release);
  }
}

}  // namespace morvane
