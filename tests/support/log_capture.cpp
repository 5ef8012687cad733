/*
 * Registers a listener with the engine's log singleton and copies each message it receives into a
 * list, which the query methods search or copy out. One mutex guards that list, so logging and
 * querying may happen on different threads.
 */
#include "tests/support/log_capture.h"

namespace morvane::testing {

LogCapture::LogCapture() {
  engine::EngineLog::instance().setConsoleEcho(false);
  id_ = engine::EngineLog::instance().addListener(
      [this](std::string_view message, std::string_view, engine::LogLevel level) {
        std::lock_guard lock(mutex_);
        // The message arrives as a view, so its text is copied to outlast the call.
        entries_.push_back({level, std::string(message)});
      });
}

LogCapture::~LogCapture() {
  // The listener holds this object's address, so it is removed before the members it writes to are
  // destroyed.
  engine::EngineLog::instance().removeListener(id_);
  engine::EngineLog::instance().setConsoleEcho(true);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.message);
  return out;
}

std::vector<std::string> LogCapture::messages(engine::LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : entries_)
    if (entry.level == level) out.push_back(entry.message);
  return out;
}

bool LogCapture::contains(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_)
    if (entry.message.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace morvane::testing
