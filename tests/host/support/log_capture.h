/*
 * Collects engine log messages for a test from construction to destruction. The constructor
 * registers a listener with the shared EngineLog, which appends to a list under a mutex; the query
 * methods work on copies of that list, so messages may arrive from other threads meanwhile.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_log.h"

namespace morvane::testing {

// Records what reaches the engine log while it lives, with the console echo off.
class LogCapture {
 public:
  struct Message {
    engine::LogLevel level;
    std::string text;
    std::string stack;
  };

  LogCapture() {
    engine::EngineLog::instance().setConsoleEcho(false);
    id_ = engine::EngineLog::instance().addListener(
        [this](std::string_view text, std::string_view stack, engine::LogLevel level) {
          std::lock_guard lock(mutex_);
          // The views are copied into strings because the text behind them need not outlive this
          // call.
          messages_.push_back({level, std::string(text), std::string(stack)});
        });
  }
  ~LogCapture() {
    // The listener captured this, so it has to go before the mutex and list it uses are destroyed.
    engine::EngineLog::instance().removeListener(id_);
    engine::EngineLog::instance().setConsoleEcho(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Texts of the messages at this level, in order.
  std::vector<std::string> texts(engine::LogLevel level) const {
    std::vector<std::string> out;
    // messages() has released the lock by the time it returns its copy, so the loop does not hold
    // up logging.
    for (const auto& m : messages())
      if (m.level == level) out.push_back(m.text);
    return out;
  }
  bool contains(engine::LogLevel level, const std::string& part) const {
    auto all = texts(level);
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  engine::EngineLog::ListenerId id_ = 0;
};

}  // namespace morvane::testing
