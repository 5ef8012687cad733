/*
 * Keeps integer counters in the running engine's preferences, with an in-memory store behind them.
 * A write goes to memory first, then to the preferences if there are any. A read after the engine
 * has ended therefore still finds values set in this process.
 */
#include "src/diagnostics/preferences_counter_store.h"

#include <limits>

#include "engine/engine_log.h"
#include "engine/preferences.h"
#include "engine/runtime.h"

namespace morvane {
namespace {

// Null both without a running engine and for an engine without preferences.
engine::Preferences* runningPreferences() {
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  return runtime && runtime->hasPreferences() ? &runtime->preferences() : nullptr;
}

}  // namespace

int PreferencesCounterStore::GetInt(const std::string& key, int defaultValue) {
  if (engine::Preferences* preferences = runningPreferences()) {
    const long long value = preferences->getInt(key, defaultValue);
    // Out of an int's range is damage: the caller's default is the sound reading.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
      return defaultValue;
    return static_cast<int>(value);
  }
  return fallback_.GetInt(key, defaultValue);
}

void PreferencesCounterStore::SetInt(const std::string& key, int value) {
  fallback_.SetInt(key, value);
  if (engine::Preferences* preferences = runningPreferences())
    if (auto stored = preferences->setInt(key, value); !stored)
      engine::EngineLog::instance().error(stored.error());
}

}  // namespace morvane
