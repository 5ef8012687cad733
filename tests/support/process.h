#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace morvane::testing {

struct ProcessResult {
  int exitCode = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // killed after the time limit
  std::string out;
  std::string err;
};

// Runs a program (argv[0] is its path) to completion, collecting its output. Killed with SIGKILL
// after the time limit. The environment is inherited, plus the given NAME=VALUE entries.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnv = {});

// The same, but the child is killed with SIGKILL as soon as `killWhen` holds for the output
// collected so far (checked whenever output arrives). result.signal tells whether it was.
ProcessResult runProcessKilledWhen(
    const std::vector<std::string>& argv,
    const std::function<bool(const std::string& out, const std::string& err)>& killWhen,
    std::chrono::milliseconds limit = std::chrono::seconds(60));

// The morvane command under test (MORVANE_BIN, else build/bin/morvane).
std::string morvaneBinary();

// The text after the first `marker` in a run's output, up to the end of its line ("" when absent).
std::string lineAfter(const std::string& text, const std::string& marker);

// The texts after every `marker` in a run's output, each up to the end of its line, in order.
std::vector<std::string> linesAfter(const std::string& text, const std::string& marker);

}  // namespace morvane::testing
