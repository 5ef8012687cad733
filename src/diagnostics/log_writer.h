#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_log.h"
#include "src/diagnostics/log_counter_store.h"
#include "src/diagnostics/rolling_log.h"
#include "src/diagnostics/zip_utility.h"

namespace morvane {

// The rolling on-device log: six files of at most 7999 lines in the persistent data folder, fed by
// the engine log (OnLog), host and script trace lines (LuaPrint) and raw lines (PurePrint), with a
// holding mode that writes once per frame, and CompressLog for the help desk.
//
// Process-wide. File work happens on the main thread (the one that configured or installed the
// writer); lines logged on other threads are timestamped there and handed over, written in order
// at the next frame pump, the next main-thread write, End or Shutdown.
class LogWriter {
 public:
  using ZipUtility = morvane::ZipUtility;
  static constexpr int MaxLogFile = RollingLog::MaxLogFile;
  static constexpr int MaxLogCount = RollingLog::MaxLogCount;
  static constexpr const char* UpdaterName = "LogUpdater";

  // Sets the folder and the counter store (forgetting any earlier state) and makes the calling
  // thread the writer's main thread. Without it, the first write uses the running engine's data
  // folder and stored preferences.
  static void Configure(std::filesystem::path folder, std::unique_ptr<LogCounterStore> store);
  // Makes OnLog the engine log's listener and drains handed-over lines every frame (start-up).
  static void Install();
  // Writes everything pending, detaches from the engine log and the frame, forgets all state.
  static void Shutdown();

  static void Init();
  // One engine message; Error and Exception messages are followed by their stack trace line.
  static LogWriteResult OnLog(std::string_view condition, std::string_view stackTrace,
                              engine::LogLevel type);
  // One plain line; a failure to write is ignored.
  static void LuaPrint(std::string_view condition);
  // The text alone, written at once even in holding mode.
  static LogWriteResult PurePrint(std::string_view condition);
  // Holds OnLog and LuaPrint lines in memory, written once per frame by the "LogUpdater" object.
  static void StartHoldingMode();
  // Writes the held lines as one batch.
  static void Update();
  // Zips the existing log files to "log.zip" in the log folder and returns its path (also when
  // zipping failed; empty when no log folder is known).
  static std::string CompressLog();
  // Shutdown of the host: writes what is pending and held; later lines are written directly.
  static void End();

  // Writes the lines handed over from other threads (the frame pump calls it).
  static void DrainPending();

  // State, for the support tools and tests.
  static bool IsInited();
  static bool IsHolding();
  static std::size_t HeldLineCount();
  static std::size_t PendingLineCount();
  static int CurrentFileIndex();
  static int CurrentLogCount();
  static std::filesystem::path CurrentLogPath();
  static std::filesystem::path Folder();

  // "yyyy/MM/dd HH:mm:ss.fff" of the current UTC time.
  static std::string Timestamp();
};

}  // namespace morvane
