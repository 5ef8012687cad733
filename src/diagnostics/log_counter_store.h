#pragma once

#include <map>
#include <string>

namespace morvane {

// Where the log writer keeps its file index and line count across restarts (the stored
// preferences on a device).
class LogCounterStore {
 public:
  virtual ~LogCounterStore() = default;
  virtual int GetInt(const std::string& key, int defaultValue) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
};

// Counters kept in memory only: for runs without stored preferences.
class MemoryCounterStore : public LogCounterStore {
 public:
  int GetInt(const std::string& key, int defaultValue) override {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
  }
  void SetInt(const std::string& key, int value) override { values_[key] = value; }

 private:
  std::map<std::string, int> values_;
};

}  // namespace morvane
