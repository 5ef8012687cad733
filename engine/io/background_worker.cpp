#include "engine/io/background_worker.h"

#include <exception>
#include <string>

#include "engine/engine_log.h"
#include "engine/runtime.h"

namespace morvane::engine {

BackgroundWorker::BackgroundWorker()
    : link_([this] {
        waitForPosted();
        deliverCompleted();
      }),
      thread_([this] { run(); }) {}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  ranAll_.notify_all();
  thread_.join();
  completions_.clear();
}

BackgroundWorker& BackgroundWorker::shared() {
  static BackgroundWorker worker;
  return worker;
}

void BackgroundWorker::post(Job job) {
  link_.ensureAttached();
  Job guarded = [job = std::move(job)]() -> Completion {
    try {
      if (Completion completion = job()) return completion;
    } catch (const std::exception& error) {
      // A job reports its expected failures through its completion; this is a bug in the job.
      EngineLog::instance().error(std::string("background job failed: ") + error.what());
    }
    return [] {};  // delivered all the same: waitForCompletion() sees every job end
  };
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(guarded));
    ++posted_;
  }
  wake_.notify_all();
}

void BackgroundWorker::waitForPosted() {
  // At most a frame's time: a long read lets frames go on at about the wall clock's pace. While
  // an outside wait holds the clock, frames keep that pace already and are not slowed further.
  const Runtime* runtime = Runtime::currentOrNull();
  if (runtime && runtime->externalWaits() > 0) return;
  const double frame = 1.0 / (runtime && runtime->options().fps > 0 ? runtime->options().fps : 60);
  std::unique_lock lock(mutex_);
  ranAll_.wait_for(lock, std::chrono::duration<double>(frame),
                   [this] { return stopping_ || ran_ >= posted_; });
}

void BackgroundWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    completions_.post(job());
    {
      std::lock_guard lock(mutex_);
      ++ran_;
    }
    ranAll_.notify_all();
  }
}

}  // namespace morvane::engine
