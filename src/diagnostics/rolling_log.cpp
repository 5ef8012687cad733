#include "src/diagnostics/rolling_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace morvane {

namespace fs = std::filesystem;

RollingLog::RollingLog(fs::path folder, LogCounterStore& store)
    : folder_(std::move(folder)), store_(store), path_(filePath(folder_, 0)) {}

fs::path RollingLog::filePath(const fs::path& folder, int index) {
  return folder / ("logfile" + std::to_string(index) + ".txt");
}

void RollingLog::store(const char* key, int value) {
  // A failing store only costs the resume point after a restart; logging must go on.
  try {
    store_.SetInt(key, value);
  } catch (const std::exception&) {
  }
}

int RollingLog::open() {
  int index = 0, count = 0;
  try {
    index = store_.GetInt(IndexKey, 0);
    count = store_.GetInt(CountKey, 0);
  } catch (const std::exception&) {
  }
  // Damaged stored values start over rather than name a seventh file.
  index_ = (index >= 0 && index < MaxLogFile) ? index : 0;
  count_ = (count >= 0 && count < MaxLogCount) ? count : 0;
  path_ = filePath(folder_, index_);
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  advance();
  return count_;
}

void RollingLog::advance() {
  ++count_;
  const int next = count_ >= MaxLogCount ? (index_ + 1) % MaxLogFile : index_;
  if (count_ % 100 == 1) store(CountKey, count_);
  if (next != index_) {
    index_ = next;
    count_ = 1;
    store(IndexKey, index_);
    // Stored with the index, so a restart in the new file does not resume the old file's count
    // and give the new file up after a few lines.
    store(CountKey, count_);
    path_ = filePath(folder_, index_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
}

LogWriteResult RollingLog::append(std::string_view text) const {
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file(std::fopen(path_.c_str(), "ab"));
  if (!file)
    return LogWriteResult::failure("cannot open log file " + path_.string() + ": " +
                                   std::strerror(errno));
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
    return LogWriteResult::failure("cannot write log file " + path_.string() + ": " +
                                   std::strerror(errno));
  if (std::fclose(file.release()) != 0)
    return LogWriteResult::failure("cannot write log file " + path_.string() + ": " +
                                   std::strerror(errno));
  return {};
}

}  // namespace morvane
