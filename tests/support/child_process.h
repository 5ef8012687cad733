#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace morvane::testing {

// A program running beside the test (a server), its output read as it comes. The destructor
// kills it if it still runs, so a failed test never leaves it behind.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  enum class Stream { Out, Err };
  // Reads standard output (or error) until a line containing text arrives (that line, without
  // the newline), or empty at the time limit or when the output ends.
  std::string waitForLine(const std::string& text,
                          std::chrono::milliseconds limit = std::chrono::seconds(10),
                          Stream stream = Stream::Out);
  void signal(int number);
  // For a signal from another thread (which must not race with wait()).
  pid_t pid() const { return pid_; }
  // Waits for the end (SIGKILL after the limit) and collects the rest of the output.
  ProcessResult wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  const std::string& out() const { return out_; }

 private:
  // Reads what is there within the time; false when both outputs have ended.
  bool readSome(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  // Each output up to here holds no awaited line any more.
  std::size_t scannedOut_ = 0;
  std::size_t scannedErr_ = 0;
};

}  // namespace morvane::testing
