#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/diagnostics/log_counter_store.h"

namespace morvane {

// The outcome of one write to the log files; error names the file and the reason.
struct LogWriteResult {
  bool ok = true;
  std::string error;
  explicit operator bool() const { return ok; }
  static LogWriteResult failure(std::string why) { return {false, std::move(why)}; }
};

// Six log files of at most 7999 lines, written over in turn. The file index and the line count
// live in the counter store, the count stored once per 100 lines. Not thread-safe: the log
// writer uses it on the main thread only.
class RollingLog {
 public:
  static constexpr int MaxLogFile = 6;
  static constexpr int MaxLogCount = 8000;
  static constexpr const char* IndexKey = "LogFileIndex";
  static constexpr const char* CountKey = "LogCount";

  RollingLog(std::filesystem::path folder, LogCounterStore& store);

  // Loads the stored index and count and advances once; returns the count to report in the
  // initialisation line.
  int open();
  // Counts one write (a line, or a whole batch) and moves to the next file when the current one
  // is full, emptying it first.
  void advance();
  // Opens the current file for appending, writes, closes.
  LogWriteResult append(std::string_view text) const;

  int currentFileIndex() const { return index_; }
  int currentLogCount() const { return count_; }
  const std::filesystem::path& currentLogPath() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }

  static std::filesystem::path filePath(const std::filesystem::path& folder, int index);

 private:
  void store(const char* key, int value);

  std::filesystem::path folder_;
  LogCounterStore& store_;
  int index_ = 0;
  int count_ = 0;
  std::filesystem::path path_;
};

}  // namespace morvane
