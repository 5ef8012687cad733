#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/application_events.h"
#include "engine/application_info.h"
#include "engine/device_profile.h"
#include "engine/render/render_events.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/tracked.h"

namespace morvane::engine {

class Preferences;

struct RuntimeOptions {
  int fps = 60;                      // fixed frame time is 1/fps unless realtime
  bool realtime = false;             // pace frames to the wall clock
  std::filesystem::path dataFolder;  // persistent data (preferences live here); empty: none
  DeviceProfile profile;
  ApplicationInfo application;
  bool strictScripts = false;  // the first script error or failed load ends the run with
                               // kScriptErrorExit
  // Set from outside the frame loop (a signal handler): non-zero ends the run at the end of the
  // current frame, through the quit path, with that exit status.
  const std::atomic<int>* stopRequest = nullptr;
  bool devLoop = false;  // run by `morvane dev`: the author plays, and edits reload the scripts
};

// Why a run ended.
struct RunResult {
  enum class Reason { Quit, FrameLimit, TimeLimit, StrictFailure, Stopped };
  Reason reason = Reason::FrameLimit;
  int exitCode = 0;
  std::string failure;  // StrictFailure: what failed
};

// The process-wide engine: scene, clocks, frame loop, application events, stored preferences and
// device facts. One exists at a time; Runtime::current() reaches it from anywhere on the main
// thread (as engine services are reached on a device).
class Runtime {
  using Clock = std::chrono::steady_clock;

 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& current();
  static Runtime* currentOrNull();

  Scene& scene() { return scene_; }
  ApplicationEvents& events() { return events_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  DeviceProfile& profile() { return options_.profile; }
  const RuntimeOptions& options() const { return options_; }
  // Stored preferences; throws std::logic_error if the runtime has none (no data folder, or the
  // store could not be opened: preferencesStatus() says why, and a host stops on it).
  Preferences& preferences();
  bool hasPreferences() const { return preferences_ != nullptr; }
  const Status& preferencesStatus() const { return preferencesStatus_; }

  // Runs one frame.
  void step();
  // Runs frames until quit or a limit (frames, or seconds of real time since start-up).
  RunResult run(std::optional<std::int64_t> frameLimit, std::optional<double> secondsLimit);

  // Ends the run at the end of the current frame with this exit status.
  void requestQuit(int exitCode);
  // Application quit: the quit hooks, then every scene object is destroyed. Run by run() and by
  // the destructor, once.
  void shutdown();
  bool quitRequested() const { return quitCode_.has_value(); }
  bool paused() const { return paused_; }

  // Script errors are reported here by the scripting layer after they are logged; under
  // strictScripts the first one ends the run.
  static constexpr int kScriptErrorExit = 3;
  void noteScriptError(const std::string& message = {});
  int scriptErrorCount() const { return scriptErrors_; }
  // A load that ended without what was asked for (logged as an error by the loader); under
  // strictScripts the first one ends the run, and `what` says which.
  void noteFailedLoad(const std::string& what);
  int failedLoadCount() const { return failedLoads_; }
  const std::string& lastFailedLoad() const { return lastFailedLoad_; }
  bool focused() const { return focused_; }

  // Application events, as the platform would deliver them (tests and the timeline use these).
  void pauseFor(double seconds);
  void setFocus(bool focused);
  // The device turned: the profile's orientation changes and every component hears
  // OnDeviceOrientationChanged.
  void changeOrientation(const std::string& orientation);
  // The screen's size changes (Screen.SetResolution): the profile's size, then resolutionChanged.
  void setResolution(int width, int height);
  // The device is short of memory: lowMemory listeners hear it.
  void raiseLowMemory();
  // A font's atlas changed; its rebuild is announced at the start of the next frame.
  void noteFontRebuilt(Font& font);
  // Wall time the frame loop stood still on purpose (a viewer's pause): left out of real time,
  // so the next frame does not see it as one long frame.
  void excludeWallTime(std::chrono::steady_clock::duration held);

  // The render pass's events, raised after late update (see RenderEvents).
  RenderEvents& renderEvents() { return renderEvents_; }

  // Frame pumps run at the start of every frame, in the order added: the place where work from
  // other threads is handed to the main thread.
  using PumpId = std::uint64_t;
  PumpId addFramePump(std::function<void()> pump);
  void removeFramePump(PumpId id);

  // Called at the end of each frame after late update, before end-of-frame tasks (rendering).
  PumpId addEndOfFrameListener(std::function<void()> listener);
  void removeEndOfFrameListener(PumpId id);

  // Outstanding outside waits (requests, sockets, outside services) keep the deterministic clock
  // from running ahead of the wall clock; see ExternalWait. A held frame starts when it is due
  // or when the last wait ends, whichever is first. Local work (the disk) is no outside wait.
  void beginExternalWait() {
    // The first wait's start is where the hold begins: the frame after it may start one frame
    // time later, not one frame time after the next frame noticed it.
    if (externalWaits_.fetch_add(1, std::memory_order_relaxed) == 0)
      waitBegan_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  void endExternalWait();
  int externalWaits() const { return externalWaits_.load(std::memory_order_relaxed); }

 private:
  // Held by pointer: a pump may add or remove pumps while it runs.
  struct Pump {
    PumpId id;
    bool removed = false;
    std::function<void()> fn;
  };
  void advanceClocks();
  void holdToWallClock(double frameSeconds);
  void runTimeline();
  void runPumps(std::vector<std::unique_ptr<Pump>>& pumps);
  void finishPause();
  // The first reason to end the run wins.
  void endRun(RunResult::Reason reason, int exitCode, std::string failure = {});

  void deliverLogMessages();
  void announceFontRebuilds();
  // Runs an application event's listeners; a script error in one is reported, not thrown.
  template <class F>
  void raise(const char* event, F&& invoke);

  RuntimeOptions options_;
  ApplicationEvents events_;
  struct LoggedMessage {
    std::string message, stack;
    LogLevel level;
  };
  std::mutex logMutex_;  // guards loggedMessages_: the log listener runs on the logging thread
  std::vector<LoggedMessage> loggedMessages_;
  EngineLog::ListenerId logListener_ = 0;
  std::vector<Ref<Font>> rebuiltFonts_;
  Time time_;
  Scene scene_;
  std::unique_ptr<Preferences> preferences_;
  Status preferencesStatus_;
  std::vector<std::unique_ptr<Pump>> pumps_;
  std::vector<std::unique_ptr<Pump>> endOfFrame_;
  RenderEvents renderEvents_;
  PumpId nextPumpId_ = 1;
  std::atomic<int> externalWaits_{0};
  std::atomic<std::int64_t> waitBegan_{0};  // steady-clock ticks of the last 0 -> 1 wait
  std::mutex holdMutex_;
  std::condition_variable waitsEnded_;  // the count of outside waits reached 0
  std::optional<int> quitCode_;
  RunResult::Reason quitReason_ = RunResult::Reason::Quit;
  std::string failure_;
  bool paused_ = false;
  bool focused_ = true;
  double pauseUntilReal_ = 0;
  double fixedAccumulator_ = 0;
  std::size_t nextTimelineEvent_ = 0;
  Clock::time_point wallStart_;
  Clock::time_point lastFrameWall_;
  double realOffset_ = 0;       // realtime mode: real time skipped by simulated pauses
  double pendingRealJump_ = 0;  // fixed mode: added to real time on the next frame
  bool shutDown_ = false;
  int scriptErrors_ = 0;
  int failedLoads_ = 0;
  std::string lastFailedLoad_;
  bool anchored_ = false;
  double anchorVirtual_ = 0;
  Clock::time_point anchorWall_;
};

// RAII: marks one outside wait for as long as it lives. Safe to create and destroy on any thread
// while the runtime exists.
class ExternalWait {
 public:
  ExternalWait();
  ~ExternalWait();
  ExternalWait(const ExternalWait&) = delete;
  ExternalWait& operator=(const ExternalWait&) = delete;

 private:
  Runtime* runtime_;
};

}  // namespace morvane::engine
