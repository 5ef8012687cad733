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

void EngineLog::write(LogLevel level, std::string_view message, std::string_view stack) {
  // Copy the listeners so one may add or remove listeners (or log again) without deadlock.
  std::vector<Listener> targets;
  bool echo = false;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(listeners_.size());
    for (auto& entry : listeners_) targets.push_back(entry.listener);
    echo = consoleEcho_ && level >= consoleMinimum_;
  }
  if (echo) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(logLevelName(level).size()),
                 logLevelName(level).data(), static_cast<int>(message.size()), message.data());
    if (!stack.empty())
      std::fprintf(stderr, "%.*s\n", static_cast<int>(stack.size()), stack.data());
  }
  for (auto& listener : targets) listener(message, stack, level);
}

EngineLog::ListenerId EngineLog::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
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

}  // namespace morvane::engine
