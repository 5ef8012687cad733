#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_log.h"

namespace morvane::testing {

// Records every engine log message while it lives (and silences the console echo meanwhile).
class LogCapture {
 public:
  struct Entry {
    engine::LogLevel level;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  std::vector<std::string> messages() const;
  // Messages of that level only.
  std::vector<std::string> messages(engine::LogLevel level) const;
  bool contains(const std::string& fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  engine::EngineLog::ListenerId id_;
};

}  // namespace morvane::testing
