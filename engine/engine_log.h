#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::engine {

enum class LogLevel { Log, Warning, Error, Exception };

// Who wrote a message: the host's own trace, or a script (print, Engine.Log).
enum class LogSource { Host, Script };

std::string_view logLevelName(LogLevel level);

// The engine log: every message goes to each listener, in the order listeners were added. Messages
// may be logged from any thread; listeners run on the logging thread and must be thread-safe or
// hand the message over (the log writer queues lines for the main thread).
class EngineLog {
 public:
  using Listener = std::function<void(std::string_view message, std::string_view stack, LogLevel)>;
  using ListenerId = std::uint64_t;
  // Receives the console echo: whole lines, ready to print.
  using ConsoleWriter = std::function<void(std::string_view text)>;

  static EngineLog& instance();

  void log(std::string_view message) { write(LogLevel::Log, message, {}); }
  void warning(std::string_view message) { write(LogLevel::Warning, message, {}); }
  void error(std::string_view message) { write(LogLevel::Error, message, {}); }
  void exception(std::string_view message, std::string_view stack) {
    write(LogLevel::Exception, message, stack);
  }
  // A script's own line (print, Engine.Log.Log): Log level, echoed whatever the minimum level.
  void scriptLine(std::string_view message) {
    write(LogLevel::Log, message, {}, LogSource::Script);
  }
  void write(LogLevel level, std::string_view message, std::string_view stack,
             LogSource source = LogSource::Host);

  ListenerId addListener(Listener listener);
  void removeListener(ListenerId id);

  // Console echo of messages; on by default, tests and tools may silence it.
  void setConsoleEcho(bool on);
  // Host messages below this level are not echoed (the scripts' lines always are).
  void setConsoleMinimumLevel(LogLevel level);
  // Where the echo goes; an empty writer restores standard error.
  void setConsoleWriter(ConsoleWriter writer);

 private:
  EngineLog() = default;
  struct Entry {
    ListenerId id;
    Listener listener;
  };
  std::mutex mutex_;
  std::vector<Entry> listeners_;
  ListenerId nextId_ = 1;
  bool consoleEcho_ = true;
  LogLevel consoleMinimum_ = LogLevel::Log;
  ConsoleWriter consoleWriter_;
};

}  // namespace morvane::engine
