#pragma once

#include "src/diagnostics/log_counter_store.h"

namespace morvane {

// The log counters in the running engine's stored preferences. The engine is looked up on every
// call, so the store stays safe when the engine ends before the log writer; without stored
// preferences the values live in memory for the rest of the process.
class PreferencesCounterStore : public LogCounterStore {
 public:
  int GetInt(const std::string& key, int defaultValue) override;
  void SetInt(const std::string& key, int value) override;

 private:
  MemoryCounterStore fallback_;
};

}  // namespace morvane
