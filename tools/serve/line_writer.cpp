/*
 * Collects lines in one string under a mutex; the writer thread swaps it for an empty one and
 * writes without the lock.
 */
#include "tools/serve/line_writer.h"

namespace morvane::tools {

LineWriter::LineWriter(std::FILE* out) : out_(out), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LineWriter::line(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    waiting_.append(text);
    waiting_ += '\n';
  }
  wake_.notify_one();
}

void LineWriter::run() {
  std::string writing;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    // Stops only once nothing waits, so lines queued before destruction are still written.
    if (waiting_.empty() && stopping_) return;
    writing.swap(waiting_);
    lock.unlock();
    std::fwrite(writing.data(), 1, writing.size(), out_);
    std::fflush(out_);
    writing.clear();
    lock.lock();
  }
}

}  // namespace morvane::tools
