/*
 * Starts a child with fork and execve, collects its stdout and stderr through two pipes and
 * reports how it ended. Both run functions share runChild, which polls the pipes until both are
 * closed or the time is up, then reaps the child. The kill condition is tested inside that loop as
 * output arrives. The remaining helpers find the command to test and pick marked lines out of the
 * collected text.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace morvane::testing {

namespace {
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // The close-on-exec flag keeps these descriptors out of the new program; the copies dup2 makes
    // on stdout and stderr do not carry it.
    if (pipe2(fd, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) close(fd[i]);
    // Marks the end as closed, so the destructor does not close it a second time.
    fd[i] = -1;
  }
};
}  // namespace

namespace {
using KillCondition = std::function<bool(const std::string& out, const std::string& err)>;

ProcessResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                       const std::vector<std::string>& extraEnv, const KillCondition& killWhen) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");
  Pipe out, err;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (auto& e : extraEnv) envStore.push_back(e);
  // Pointers are taken only once envStore is complete, since its growth could move the strings.
  std::vector<char*> env;
  for (auto& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(strerror(errno)));
  if (pid == 0) {
    dup2(out.fd[1], STDOUT_FILENO);
    dup2(err.fd[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execve(args[0], args.data(), env.data());
    // Reached only when execve fails; the message goes down the stderr pipe and so ends up in
    // result.err.
    std::fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent holds a write end, its pipe never reports end of file and the loop would run
  // until the time limit.
  out.closeEnd(1);
  err.closeEnd(1);

  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  bool killed = false;
  // Both pipes are drained together, because a child blocks once a pipe it writes to is full.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The time left is cut to whole milliseconds, so 0.4 ms counts as 0 and ends the run.
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        // The condition sees all output so far, so text split over two reads is still found. After
        // the kill the loop reads on to collect what the pipes still hold.
        if (!killed && killWhen && killWhen(result.out, result.err)) {
          kill(pid, SIGKILL);
          killed = true;
        }
      } else {
        // poll ignores negative descriptors, so a finished stream is not reported again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // Also runs after a timeout, so the killed child does not stay behind as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::vector<std::string>& extraEnv) {
  return runChild(argv, limit, extraEnv, nullptr);
}

ProcessResult runProcessKilledWhen(const std::vector<std::string>& argv,
                                   const KillCondition& killWhen, std::chrono::milliseconds limit) {
  return runChild(argv, limit, {}, killWhen);
}

std::string morvaneBinary() {
  if (const char* bin = std::getenv("MORVANE_BIN")) return bin;
#ifdef MORVANE_BINARY_DIR
  return std::string(MORVANE_BINARY_DIR) + "/bin/morvane";
#else
  return "build/bin/morvane";
#endif
}

std::string lineAfter(const std::string& text, const std::string& marker) {
  auto at = text.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  // On a last line without a newline, find gives npos and substr stops at the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

std::vector<std::string> linesAfter(const std::string& text, const std::string& marker) {
  std::vector<std::string> out;
  // The marker must not be empty, as the search advances by its length. It resumes right after
  // each marker, so "a=1 a=2" with "a=" gives "1 a=2" and "2".
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    at += marker.size();
    out.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return out;
}

}  // namespace morvane::testing
