#include "tools/run_command.h"

#include <cstdio>
#include <exception>

#include "engine/engine_log.h"
#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "sdk/services/services.h"
#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"
#include "src/frame/startup_scene.h"
#include "src/services/inte_ad_manager.h"
#include "tools/progress_line.h"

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

namespace {
const char* reasonText(engine::RunResult::Reason reason) {
  switch (reason) {
    case engine::RunResult::Reason::Quit:
      return "the application quit";
    case engine::RunResult::Reason::FrameLimit:
      return "frame limit reached";
    case engine::RunResult::Reason::TimeLimit:
      return "time limit reached";
  }
  return "";
}
}  // namespace

int runCommand(const RunOptions& options) {
  try {
    RunConsole console;
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.application = engine::ApplicationInfo::load(options.app);
    if (options.profile) runtimeOptions.profile = engine::DeviceProfile::load(*options.profile);
    runtimeOptions.fps = options.fps;
    runtimeOptions.realtime = options.realtime;
    runtimeOptions.strictScripts = options.strict;
    std::error_code error;
    std::filesystem::create_directories(options.data, error);
    if (error || !std::filesystem::is_directory(options.data)) {
      std::fprintf(stderr, "morvane: cannot create data folder %s: %s\n", options.data.c_str(),
                   error.message().c_str());
      return kExitFatal;
    }
    runtimeOptions.dataFolder = std::filesystem::absolute(options.data);

    engine::Runtime runtime(std::move(runtimeOptions));
    // The outside services and the configuration first: a bad profile or template stops the
    // run before anything starts.
    sdk::Services services(runtime);
    AppConst::Load(runtime);
    if (const auto& ca = HostSettings::Instance().get("caFile"); !ca.empty())
      engine::WebService::instance().setCaFile(ca);
    buildStartupScene(runtime);
    // Snapshots are drawn at the end of their frame, after late update, as a frame is shown.
    std::vector<bool> written(options.snapshots.size(), false);
    bool snapshotFailed = false;
    if (!options.snapshots.empty())
      runtime.addEndOfFrameListener([&] {
        const auto frame = runtime.time().frameCount;
        for (std::size_t i = 0; i < options.snapshots.size(); ++i) {
          const auto& request = options.snapshots[i];
          if (written[i] || request.frame != frame) continue;
          written[i] = true;
          std::string error;
          const std::string frameText = "morvane: snapshot of frame " + std::to_string(frame);
          if (engine::writeSnapshot(request.file, error)) {
            console.print(frameText + " written to " + request.file.string() + "\n");
          } else {
            snapshotFailed = true;
            console.print(frameText + " failed: " + error + "\n");
          }
        }
      });
    auto result = runtime.run(options.frames, options.seconds);
    console.clearProgress();  // the closing lines start on a line of their own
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
    std::fprintf(stderr, "morvane: run ended: %s after %lld frames (%.3f s), exit status %d\n",
                 reasonText(result.reason), static_cast<long long>(runtime.time().frameCount),
                 runtime.time().unscaledTime, result.exitCode);
    if (snapshotFailed && result.exitCode == 0) return kExitFatal;
    return result.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvane: fatal: %s\n", e.what());
    return kExitFatal;
  }
}

}  // namespace morvane::tools
