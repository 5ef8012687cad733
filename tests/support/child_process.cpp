/*
 * Runs a program beside the test with its output and error text captured through two pipes. The
 * constructor forks and redirects; after that, readSome() is the one place that reads, and
 * waitForLine() and wait() call it in a loop against a deadline. A read end set to -1 means that
 * stream has ended, and a pid of -1 means there is no process left to signal or reap.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace morvane::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of started programs; the dup2 copies below do not
  // inherit the flag. A stray write end in another child would keep the stream from ever ending.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  // execv wants a null-terminated pointer array. The pointers refer to the caller's strings, which
  // outlive the call.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(strerror(errno)));
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // The test runner may block signals; the child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // No PATH search, so argv[0] must be a path. execv returns only on failure; the message then
    // goes into the captured error text, and _exit skips the exit handlers and buffers copied from
    // the parent.
    execv(args[0], args.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
    _exit(127);
  }
  // The parent must drop its write ends, or the reads would never see the end of output.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child so no zombie stays.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::readSome(std::chrono::milliseconds limit) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  int ready = poll(fds, 2, static_cast<int>(limit.count()));
  // An interrupted poll counts as progress; callers work out the remaining time again.
  if (ready < 0 && errno == EINTR) return true;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // poll skips negative descriptors, so an ended stream has no events. A hang-up is still read,
    // to collect what is left.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
    } else {
      close(fds[i].fd);
      (i == 0 ? outFd_ : errFd_) = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

std::string ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds limit,
                                      Stream stream) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string& output = stream == Stream::Out ? out_ : err_;
  std::size_t& scanned = stream == Stream::Out ? scannedOut_ : scannedErr_;
  const int& fd = stream == Stream::Out ? outFd_ : errFd_;
  for (;;) {
    std::size_t end;
    while ((end = output.find('\n', scanned)) != std::string::npos) {
      std::string line = output.substr(scanned, end - scanned);
      // The position survives between calls, so each line is examined once. With "a\nready\n" and
      // text "ready", it moves to 2, then to 8.
      scanned = end + 1;
      if (line.find(text) != std::string::npos) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd < 0) return {};
    if (!readSome(left) && output.find('\n', scanned) == std::string::npos) return {};
  }
}

void ChildProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds limit) {
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      result.timedOut = true;
      break;
    }
    // Output is drained before waitpid, so the child cannot block on a full pipe.
    if (!readSome(left)) break;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The number may be reused once reaped, so signal() and the destructor must not touch it.
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = out_;
  result.err = err_;
  return result;
}

}  // namespace morvane::testing
