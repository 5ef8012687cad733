/*
 * Passes each message to the console echo and then to the listeners. write copies the listeners
 * and echo settings under mutex_, then does the output with the mutex released; the other methods
 * change that same state under the same mutex. A change made while a message is being delivered
 * therefore counts from the next write, and a listener just removed may still receive the message
 * in progress.
 */
#include "engine/engine_log.h"

#include <cstdio>

namespace morvane::engine {

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "Log";
    case LogLevel::Warning:
      return "Warning";
    case LogLevel::Error:
      return "Error";
    case LogLevel::Exception:
      return "Exception";
  }
  return "Log";
}

EngineLog& EngineLog::instance() {
  static EngineLog log;
  return log;
}

void EngineLog::write(LogLevel level, std::string_view message, std::string_view stack,
                      LogSource source) {
  // Copy the listeners so one may add or remove listeners (or log again) without deadlock.
  std::vector<Listener> targets;
  bool echo = false;
  ConsoleWriter writer;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(listeners_.size());
    for (auto& entry : listeners_) targets.push_back(entry.listener);
    // Levels compare in enum order: with a minimum of Error, a host Warning is not echoed but a
    // script's Log line is. Listeners receive both.
    echo = consoleEcho_ && (level >= consoleMinimum_ || source == LogSource::Script);
    if (echo) writer = consoleWriter_;
  }
  if (echo) {
    // One piece, so a message and its stack are never split by another thread's line.
    std::string text;
    // The 16 covers the longest prefix, "[Exception] " with 12 characters, and two newlines.
    text.reserve(message.size() + stack.size() + 16);
    text.append("[").append(logLevelName(level)).append("] ").append(message).push_back('\n');
    if (!stack.empty()) text.append(stack).push_back('\n');
    if (writer)
      writer(text);
    else
      std::fwrite(text.data(), 1, text.size(), stderr);
  }
  for (auto& listener : targets) listener(message, stack, level);
}

EngineLog::ListenerId EngineLog::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
  // Ids only count up, so a removed listener's id does not pass to a later one.
  ListenerId id = nextId_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void EngineLog::removeListener(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

void EngineLog::setConsoleEcho(bool on) {
  std::lock_guard lock(mutex_);
  consoleEcho_ = on;
}

void EngineLog::setConsoleMinimumLevel(LogLevel level) {
  std::lock_guard lock(mutex_);
  consoleMinimum_ = level;
}

void EngineLog::setConsoleWriter(ConsoleWriter writer) {
  std::lock_guard lock(mutex_);
  consoleWriter_ = std::move(writer);
}

}  // namespace morvane::engine
