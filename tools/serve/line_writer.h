#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace morvane::tools {

// Writes whole lines to a file from any thread. A writer thread takes whatever lines are waiting
// and writes and flushes them at once, so a reader of a pipe sees each line as it happens while
// servers answering many clients only queue theirs instead of waiting on the write.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out);
  ~LineWriter();  // writes what is still waiting
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void line(std::string_view text);

 private:
  void run();

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace morvane::tools
