#include "src/diagnostics/log_writer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "src/diagnostics/log_updater.h"
#include "src/diagnostics/preferences_counter_store.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

enum class LineKind { Engine, Plain, Pure };

struct PendingLine {
  LineKind kind;
  std::string text;
};

struct WriterState {
  WriterState() {
    // The engine log is made first so it outlives this state and the listener can be removed.
    engine::EngineLog::instance();
  }
  ~WriterState();

  // Main thread only.
  fs::path folder;
  std::unique_ptr<LogCounterStore> store;
  std::unique_ptr<RollingLog> log;
  bool configured = false;
  bool inited = false;
  bool holding = false;
  bool ended = false;
  std::vector<std::string> cached;
  engine::EngineLog::ListenerId listener = 0;
  engine::Runtime* pumpRuntime = nullptr;  // where the drain pump was added
  engine::Runtime::PumpId pump = 0;

  std::atomic<std::thread::id> mainThread{};
  std::atomic<bool> failureShown{false};

  std::mutex inboxMutex;
  std::vector<PendingLine> inbox;
};

WriterState& state() {
  static WriterState s;
  return s;
}

// Set while this thread is inside a write, so a line logged from within one (a failing store
// reporting to the engine log, say) is queued instead of re-entering the writer.
thread_local bool t_writing = false;

struct WritingScope {
  WritingScope() : previous(t_writing) { t_writing = true; }
  ~WritingScope() { t_writing = previous; }
  bool previous;
  WritingScope(const WritingScope&) = delete;
  WritingScope& operator=(const WritingScope&) = delete;
};

bool onMainThread() {
  WriterState& s = state();
  std::thread::id expected{};
  const std::thread::id self = std::this_thread::get_id();
  // The first thread to write becomes the main thread when none was set.
  s.mainThread.compare_exchange_strong(expected, self);
  return s.mainThread.load() == self;
}

void handOver(LineKind kind, std::string text) {
  WriterState& s = state();
  std::lock_guard lock(s.inboxMutex);
  s.inbox.push_back({kind, std::move(text)});
}

std::string plainLine(std::string_view condition) {
  std::string line = LogWriter::Timestamp();
  line.append("\t: ").append(condition).push_back('\n');
  return line;
}

std::string engineLine(std::string_view condition, std::string_view stack, engine::LogLevel type) {
  std::string line = LogWriter::Timestamp();
  line.append("\t").append(engine::logLevelName(type)).append(": ").append(condition);
  line.push_back('\n');
  if (type == engine::LogLevel::Error || type == engine::LogLevel::Exception)
    line.append(stack).push_back('\n');
  return line;
}

std::string pureLine(std::string_view condition) {
  std::string line(condition);
  line.push_back('\n');
  return line;
}

LogWriteResult writeNow(LineKind kind, std::string text);

// Not configured: the running engine's persistent data folder and stored preferences, looked
// up again on each write until the log is open (lines before the engine exists are dropped, not
// the ones after it).
void adoptEngineDefaults() {
  WriterState& s = state();
  if (s.configured || s.inited) return;
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  s.folder = runtime ? runtime->options().dataFolder : fs::path();
  if (!s.store) s.store = std::make_unique<PreferencesCounterStore>();
}

// Step 1: load the counters, advance once, report. Needs a folder.
bool ensureInit() {
  WriterState& s = state();
  if (s.inited) return true;
  adoptEngineDefaults();
  if (s.folder.empty()) return false;
  s.log = std::make_unique<RollingLog>(s.folder, *s.store);
  const int count = s.log->open();
  s.inited = true;
  writeNow(LineKind::Plain, plainLine("log file init " + std::to_string(count)));
  return true;
}

LogWriteResult writeNow(LineKind kind, std::string text) {
  WriterState& s = state();
  WritingScope scope;
  if (!ensureInit()) return LogWriteResult::failure("log writer has no log folder");
  if (s.holding && !s.ended && kind != LineKind::Pure) {
    s.cached.push_back(std::move(text));
    return {};
  }
  s.log->advance();
  LogWriteResult result = s.log->append(text);
  if (result) s.failureShown = false;
  return result;
}

void flushHeld() {
  WriterState& s = state();
  if (s.cached.empty() || !s.log) return;
  std::string batch;
  std::size_t size = 0;
  for (const auto& line : s.cached) size += line.size();
  batch.reserve(size);
  for (const auto& line : s.cached) batch += line;
  s.cached.clear();  // emptied also when the write fails
  WritingScope scope;
  s.log->advance();
  (void)s.log->append(batch);
}

void drainInbox() {
  WriterState& s = state();
  if (t_writing) return;
  std::vector<PendingLine> lines;
  {
    std::lock_guard lock(s.inboxMutex);
    lines.swap(s.inbox);
  }
  // The threads that logged these cannot be told of a failure; the lines go as LuaPrint's do.
  for (auto& line : lines) (void)writeNow(line.kind, std::move(line.text));
}

// Before a main-thread line is stamped: earlier lines first, and the initialisation line, so
// stamps in the file never run backwards.
void prepareMainWrite() {
  drainInbox();
  WritingScope scope;
  ensureInit();
}

void forget(WriterState& s) {
  s.folder.clear();
  s.log.reset();
  s.store.reset();
  s.configured = s.inited = s.holding = s.ended = false;
  s.cached.clear();
  s.failureShown = false;
}

WriterState::~WriterState() {
  // Lines handed over after the last End or Shutdown are still written.
  try {
    if (inited && log) {
      for (auto& line : inbox) cached.push_back(std::move(line.text));
      std::string batch;
      for (const auto& line : cached) batch += line;
      if (!batch.empty()) {
        log->advance();
        (void)log->append(batch);
      }
    }
  } catch (...) {
  }
  if (listener != 0) engine::EngineLog::instance().removeListener(listener);
}

void reportListenerFailure(const LogWriteResult& result) {
  WriterState& s = state();
  if (result) return;
  // Straight to the console: through the engine log it would come back here.
  if (!s.failureShown.exchange(true))
    std::fprintf(stderr, "log writer: %s (further failures are not shown until a write succeeds)\n",
                 result.error.c_str());
}

}  // namespace

std::string LogWriter::Timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

void LogWriter::Configure(fs::path folder, std::unique_ptr<LogCounterStore> store) {
  WriterState& s = state();
  s.mainThread = std::this_thread::get_id();
  if (s.inited) {
    drainInbox();
    flushHeld();
  }
  forget(s);
  s.folder = std::move(folder);
  s.store = store ? std::move(store) : std::make_unique<MemoryCounterStore>();
  s.configured = true;
}

void LogWriter::Install() {
  WriterState& s = state();
  s.mainThread = std::this_thread::get_id();
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  if (runtime && s.pumpRuntime != runtime) {
    s.pumpRuntime = runtime;
    s.pump = runtime->addFramePump([] { DrainPending(); });
  }
  if (s.listener == 0)
    s.listener = engine::EngineLog::instance().addListener(
        [](std::string_view message, std::string_view stack, engine::LogLevel level) {
          reportListenerFailure(OnLog(message, stack, level));
        });
}

void LogWriter::Shutdown() {
  WriterState& s = state();
  if (!onMainThread()) return;
  drainInbox();
  flushHeld();
  if (s.listener != 0) {
    engine::EngineLog::instance().removeListener(s.listener);
    s.listener = 0;
  }
  if (s.pumpRuntime && s.pumpRuntime == engine::Runtime::currentOrNull())
    s.pumpRuntime->removeFramePump(s.pump);
  s.pumpRuntime = nullptr;
  forget(s);
  s.mainThread = std::thread::id{};
}

void LogWriter::Init() {
  if (!onMainThread()) return;
  drainInbox();
  ensureInit();
}

LogWriteResult LogWriter::OnLog(std::string_view condition, std::string_view stackTrace,
                                engine::LogLevel type) {
  if (!onMainThread() || t_writing) {
    handOver(LineKind::Engine, engineLine(condition, stackTrace, type));
    return {};
  }
  prepareMainWrite();
  return writeNow(LineKind::Engine, engineLine(condition, stackTrace, type));
}

void LogWriter::LuaPrint(std::string_view condition) {
  if (!onMainThread() || t_writing) {
    handOver(LineKind::Plain, plainLine(condition));
    return;
  }
  prepareMainWrite();
  (void)writeNow(LineKind::Plain, plainLine(condition));
}

LogWriteResult LogWriter::PurePrint(std::string_view condition) {
  if (!onMainThread() || t_writing) {
    handOver(LineKind::Pure, pureLine(condition));
    return {};
  }
  prepareMainWrite();
  return writeNow(LineKind::Pure, pureLine(condition));
}

void LogWriter::StartHoldingMode() {
  if (!onMainThread()) return;
  state().holding = true;
  // Without a running engine the caller drives Update itself.
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  if (!runtime || runtime->scene().find(UpdaterName)) return;
  engine::SceneObject& updater = runtime->scene().create(UpdaterName);
  updater.keepAcrossLoads();
  updater.addComponent<LogUpdater>();
}

void LogWriter::Update() {
  if (!onMainThread() || t_writing) return;
  drainInbox();
  flushHeld();
}

std::string LogWriter::CompressLog() {
  WriterState& s = state();
  if (onMainThread() && !t_writing) {
    // The archive is for support: it should hold the latest lines too.
    drainInbox();
    flushHeld();
  }
  adoptEngineDefaults();
  if (s.folder.empty()) {
    // Never an archive in whatever the working folder happens to be.
    engine::EngineLog::instance().error("LogWriter.CompressLog: no log folder is set");
    return {};
  }
  std::vector<std::string> files;
  for (int i = 0; i < MaxLogFile; ++i) {
    const fs::path file = RollingLog::filePath(s.folder, i);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) files.push_back(file.string());
  }
  const std::string archive = (s.folder / "log.zip").string();
  ZipUtility::Zip(&files, archive);
  return archive;
}

void LogWriter::End() {
  if (!onMainThread()) return;
  drainInbox();
  flushHeld();
  state().ended = true;
}

void LogWriter::DrainPending() {
  if (!onMainThread()) return;
  drainInbox();
}

bool LogWriter::IsInited() {
  return state().inited;
}
bool LogWriter::IsHolding() {
  return state().holding;
}
std::size_t LogWriter::HeldLineCount() {
  return state().cached.size();
}
std::size_t LogWriter::PendingLineCount() {
  WriterState& s = state();
  std::lock_guard lock(s.inboxMutex);
  return s.inbox.size();
}
int LogWriter::CurrentFileIndex() {
  return state().log ? state().log->currentFileIndex() : 0;
}
int LogWriter::CurrentLogCount() {
  return state().log ? state().log->currentLogCount() : 0;
}
fs::path LogWriter::CurrentLogPath() {
  return state().log ? state().log->currentLogPath() : fs::path();
}
fs::path LogWriter::Folder() {
  return state().folder;
}

}  // namespace morvane
