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

  // Reads standard output until a line containing text arrives (that line, without the newline),
  // or empty at the time limit or when the output ends.
  std::string waitForLine(const std::string& text,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));
  void signal(int number);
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
  std::size_t scanned_ = 0;  // out_ up to here holds no awaited line any more
};

}  // namespace morvane::testing
