#include "tools/run_command.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>

#include "engine/engine_log.h"
#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "sdk/services/services.h"
#include "src/app/startup_scene.h"
#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"
#include "src/frame/startup_check.h"
#include "src/services/inte_ad_manager.h"
#include "tools/progress_line.h"
#include "tools/view/view_link.h"
#include "tools/view/view_server.h"

namespace morvane::tools {

std::optional<SnapshotRequest> parseSnapshot(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  SnapshotRequest request;
  try {
    std::size_t used = 0;
    request.frame = std::stoll(text.substr(0, colon), &used);
    if (used != colon || request.frame < 1) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  request.file = text.substr(colon + 1);
  return request;
}

std::optional<int> parseViewPort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

namespace {

// The first SIGINT or SIGTERM asks the frame loop to stop (read once per frame); a second one
// ends the process at once. Only async-signal-safe work happens in the handler.
std::atomic<int> g_stopStatus{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

void onStopSignal(int signal) {
  int none = 0;
  if (g_stopStatus.compare_exchange_strong(none, 128 + signal)) return;
  static const char kAtOnce[] = "morvane: second signal: ending at once\n";
  [[maybe_unused]] auto written = write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
  _exit(128 + signal);
}

class StopOnSignal {
 public:
  StopOnSignal() {
    g_stopStatus = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  const std::atomic<int>* request() const { return &g_stopStatus; }

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// How the run ended, in the closing line's words.
std::string reasonText(const engine::RunResult& result) {
  switch (result.reason) {
    case engine::RunResult::Reason::Quit:
      return "the application quit";
    case engine::RunResult::Reason::FrameLimit:
      return "frame limit reached";
    case engine::RunResult::Reason::TimeLimit:
      return "time limit reached";
    case engine::RunResult::Reason::StrictFailure:
      return "stopped under --strict";
    case engine::RunResult::Reason::Stopped:
      return result.exitCode == 128 + SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM";
  }
  return "";
}

struct RunSummary {
  engine::RunResult result;
  std::int64_t frames = 0;
  double seconds = 0;
  bool snapshotFailed = false;
};

// The exit status of a finished run, and what the closing line adds to explain it.
int exitStatusOf(const RunSummary& run, std::string& note) {
  const int code = run.result.exitCode;
  if (run.result.reason == engine::RunResult::Reason::Quit && (code < 0 || code > 255)) {
    // A process status holds 8 bits: 256 would read as success.
    note = " with code " + std::to_string(code) + ", outside 0..255";
    return kExitQuitCodeOutOfRange;
  }
  if (run.snapshotFailed && code == 0) {
    note = " (a snapshot failed)";
    return kExitFatal;
  }
  return code;
}

// Boots the host and drives frames; the runtime and everything on it are gone when this returns,
// so the stored preferences and the log files are closed.
engine::Result<RunSummary> runHost(const RunOptions& options, engine::RuntimeOptions runtimeOptions,
                                   RunConsole& console) {
  RunSummary summary;
  engine::Runtime runtime(std::move(runtimeOptions));
  if (!runtime.preferencesStatus())
    return engine::Result<RunSummary>::failure(runtime.preferencesStatus().error());
  // The outside services and the configuration first: a bad profile or template stops the
  // run before anything starts.
  auto started = sdk::Services::start(runtime);
  if (!started) return engine::Result<RunSummary>::failure(started.error());
  sdk::Services& services = *started.value();
  auto config = AppConst::Load(runtime);
  if (!config) return engine::Result<RunSummary>::failure(config.error());
  adviseDebugSetup(*config.value(), runtime.options().application);
  if (const auto& ca = HostSettings::Instance().get("caFile"); !ca.empty())
    engine::WebService::instance().setCaFile(ca);
  HostSettings::AdviseWebRequests();
  buildStartupScene(runtime);
  // The live view exists only when asked for: a run without it draws nothing it did not before.
  std::unique_ptr<ViewServer> view;
  std::unique_ptr<ViewLink> viewLink;
  if (options.viewPort) {
    view = std::make_unique<ViewServer>();
    if (auto started = view->start(*options.viewPort); !started)
      return engine::Result<RunSummary>::failure(started.error());
    viewLink = std::make_unique<ViewLink>(runtime, *view);
    console.tap(
        [server = view.get()](std::string_view line) { server->addLogLine(std::string(line)); },
        [server = view.get()](const ContentProgress& progress) {
          server->setProgress(progress.finished ? std::string() : progressLineText(progress, 0, 0));
        });
    std::printf("view: %s\n", view->address().c_str());
    std::fflush(stdout);
  }
  // Snapshots are drawn at the end of their frame, after late update, as a frame is shown.
  std::vector<bool> written(options.snapshots.size(), false);
  if (!options.snapshots.empty())
    runtime.addEndOfFrameListener([&] {
      const auto frame = runtime.time().frameCount;
      for (std::size_t i = 0; i < options.snapshots.size(); ++i) {
        const auto& request = options.snapshots[i];
        if (written[i] || request.frame != frame) continue;
        written[i] = true;
        std::string error;
        bool ok = false;
        try {
          ok = engine::writeSnapshot(request.file, error);
        } catch (const std::bad_alloc&) {
          const auto& screen = runtime.profile().screen;
          error = "not enough memory for a " + std::to_string(screen.width) + "x" +
                  std::to_string(screen.height) + " picture";
        }
        const std::string frameText = "morvane: snapshot of frame " + std::to_string(frame);
        if (ok) {
          console.print(frameText + " written to " + request.file.string() + "\n");
        } else {
          summary.snapshotFailed = true;
          console.print(frameText + " failed: " + error + "\n");
        }
      }
    });
  std::unique_ptr<RunExtension> extension;
  if (options.extend) extension = options.extend(runtime, console, view.get());
  summary.result = runtime.run(options.frames, options.seconds);
  extension.reset();
  console.clearProgress();  // the closing lines start on a line of their own
  // A run often ends within the time a start-up trace takes to post; it is sent before exit.
  engine::WebService::instance().finishDetached(std::chrono::seconds(2));
  if (view) {
    console.tap({}, {});
    viewLink.reset();
    view->stop();
  }
  summary.frames = runtime.time().frameCount;
  summary.seconds = runtime.time().unscaledTime;
  std::string journalError;
  if (!services.writeJournal(runtime.options().dataFolder / sdk::Services::kJournalFile,
                             &journalError))
    std::fprintf(stderr, "morvane: %s\n", journalError.c_str());
  InteAdManager::ReleaseInstance();
  // A frame the run never reached is said, but does not change how the run ended.
  for (std::size_t i = 0; i < options.snapshots.size(); ++i)
    if (!written[i]) {
      std::fprintf(stderr, "morvane: snapshot of frame %lld not taken: the run ended first\n",
                   static_cast<long long>(options.snapshots[i].frame));
    }
  return summary;
}

// The one way a run that cannot go on ends: the reason on stderr, exit status 2.
int fatal(const std::string& reason) {
  std::fprintf(stderr, "morvane: fatal: %s\n", reason.c_str());
  return kExitFatal;
}

}  // namespace

int runCommand(const RunOptions& options) {
  StopOnSignal signals;
  try {
    RunConsole console;
    engine::RuntimeOptions runtimeOptions;
    auto application = engine::ApplicationInfo::load(options.app);
    if (!application) return fatal(application.error());
    runtimeOptions.application = std::move(application).value();
    // A run that cannot start makes nothing, not even the data folder.
    if (auto ready = checkApplicationFolder(runtimeOptions.application); !ready)
      return fatal(ready.error());
    if (options.profile) {
      auto profile = engine::DeviceProfile::load(*options.profile);
      if (!profile) return fatal(profile.error());
      runtimeOptions.profile = std::move(profile).value();
    }
    runtimeOptions.fps = options.fps;
    runtimeOptions.realtime = options.realtime || options.viewPort.has_value();
    runtimeOptions.strictScripts = options.strict;
    runtimeOptions.devLoop = options.devLoop;
    runtimeOptions.stopRequest = signals.request();
    std::error_code error;
    std::filesystem::create_directories(options.data, error);
    if (error || !std::filesystem::is_directory(options.data)) {
      std::fprintf(stderr, "morvane: cannot create data folder %s: %s\n", options.data.c_str(),
                   error.message().c_str());
      return kExitFatal;
    }
    runtimeOptions.dataFolder = std::filesystem::absolute(options.data);

    const auto ran = runHost(options, std::move(runtimeOptions), console);
    if (!ran) return fatal(ran.error());
    const RunSummary& run = ran.value();
    if (run.result.reason == engine::RunResult::Reason::StrictFailure)
      std::fprintf(stderr, "morvane: stopped under --strict: %s\n", run.result.failure.c_str());
    std::string note;
    const int status = exitStatusOf(run, note);
    std::fprintf(stderr, "morvane: run ended: %s%s after %lld frames (%.3f s), exit status %d\n",
                 reasonText(run.result).c_str(), note.c_str(), static_cast<long long>(run.frames),
                 run.seconds, status);
    return status;
  } catch (const std::exception& e) {
    // Faults that still arrive as exceptions (the configuration template's) end a run alike.
    return fatal(e.what());
  }
}

}  // namespace morvane::tools
