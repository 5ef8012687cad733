/*
 * Drives the engine frame by frame: each step moves the clocks, finishes a simulated pause, plays
 * due timeline events, hands over queued log messages and work, then runs the scene's update
 * phases. The clocks follow either the wall or a fixed frame time, the latter slowed only while
 * outside waits are open. Requests to end the run are merely recorded during a frame; run() looks
 * at them once the step is complete and then shuts down. Log messages and outside waits may arrive
 * from other threads, through a locked queue and atomics.
 */
#include "engine/runtime.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/preferences.h"
#include "engine/script_error.h"
#include "engine/ui/font.h"

namespace morvane::engine {

namespace {
std::atomic<Runtime*> g_current{nullptr};
// Caps the catch-up work of one frame, so slow fixed steps cannot make each following frame slower
// still.
constexpr int kMaxFixedStepsPerFrame = 8;
}  // namespace

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
  Runtime* expected = nullptr;
  // The exchange claims the slot in one atomic step, so of two runtimes being built at once only
  // one succeeds.
  if (!g_current.compare_exchange_strong(expected, this))
    throw std::logic_error("an engine runtime already exists in this process");
  // Keeps 1.0 / fps finite and positive for advanceClocks.
  if (options_.fps <= 0) options_.fps = 60;
  time_.targetFrameRate = options_.profile.screen.frameRate;
  wallStart_ = lastFrameWall_ = Clock::now();
  Input::instance().clear();  // a new engine starts with no touches
  logListener_ = EngineLog::instance().addListener(
      [this](std::string_view message, std::string_view stack, LogLevel level) {
        // Only queues the message, since this may run on another thread; deliverLogMessages passes
        // it on from the frame loop.
        std::lock_guard lock(logMutex_);
        loggedMessages_.push_back({std::string(message), std::string(stack), level});
      });
  if (!options_.dataFolder.empty()) {
    auto opened = Preferences::open(options_.dataFolder);
    if (opened)
      preferences_ = std::move(opened).value();
    else
      preferencesStatus_ = Status::failure(opened.error());
  }
}

Runtime::~Runtime() {
  // Comes first so that quit hooks can still reach the runtime through current(), and before the
  // listener, which captures this, is removed.
  shutdown();
  EngineLog::instance().removeListener(logListener_);
  g_current = nullptr;
}

Runtime& Runtime::current() {
  Runtime* runtime = g_current.load();
  if (!runtime) throw std::logic_error("no engine runtime is running");
  return *runtime;
}

Runtime* Runtime::currentOrNull() {
  return g_current.load();
}

Preferences& Runtime::preferences() {
  if (!preferences_) throw std::logic_error("stored preferences need a data folder");
  return *preferences_;
}

void Runtime::holdToWallClock(double frameSeconds) {
  // Dropping the anchor makes the next wait start a new one, so virtual time gained while nothing
  // was waiting does not count against it.
  if (externalWaits() <= 0) {
    anchored_ = false;
    return;
  }
  auto now = Clock::now();
  if (!anchored_) {
    // The wait began during the last frame (or before the first): that frame's clock stood at
    // the wall time the wait began.
    anchored_ = true;
    anchorVirtual_ = time_.realtimeSinceStartup;
    anchorWall_ = std::min(
        now, Clock::time_point(Clock::duration(waitBegan_.load(std::memory_order_relaxed))));
  }
  // Measured from the anchor, not from the previous frame, so errors do not add up. With 0.02 s
  // frames the first held frame is due 0.02 s after the wait began and the second 0.04 s after. A
  // target already past means no sleep.
  auto target =
      anchorWall_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        time_.realtimeSinceStartup + frameSeconds - anchorVirtual_));
  // Until the frame is due, or sooner when the last outside wait ends: the answer is in, so the
  // clock has nothing left to keep pace with.
  std::unique_lock lock(holdMutex_);
  waitsEnded_.wait_until(lock, target, [this] { return externalWaits() <= 0; });
}

void Runtime::advanceClocks() {
  double frame = 1.0 / options_.fps;
  if (options_.realtime) {
    int rate = time_.targetFrameRate > 0 ? time_.targetFrameRate : options_.fps;
    auto due = lastFrameWall_ + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / rate));
    // The first frame has no predecessor to pace against: it starts at once and takes the nominal
    // 1 / rate as its length.
    if (time_.frameCount > 0) std::this_thread::sleep_until(due);
    auto now = Clock::now();
    frame = time_.frameCount > 0 ? std::chrono::duration<double>(now - lastFrameWall_).count()
                                 : 1.0 / rate;
    lastFrameWall_ = now;
    time_.realtimeSinceStartup =
        std::chrono::duration<double>(now - wallStart_).count() + realOffset_;
  } else {
    holdToWallClock(frame);
    // A simulated pause moves only this clock: after 10 s in the background with 0.02 s frames it
    // gains 10.02 s, while unscaledTime below gains 0.02 s.
    time_.realtimeSinceStartup += frame + pendingRealJump_;
  }
  pendingRealJump_ = 0;
  time_.frameCount += 1;
  time_.unscaledDeltaTime = frame;
  time_.unscaledTime += frame;
  // The cap applies before the scale: a 0.5 s frame with a maximum of 0.1 and a time scale of 2
  // gives 0.2 s.
  time_.deltaTime = std::min(frame, time_.maximumDeltaTime) * time_.timeScale;
  time_.time += time_.deltaTime;
}

void Runtime::runPumps(std::vector<std::unique_ptr<Pump>>& pumps) {
  // Pumps added while running wait for the next frame; removed ones go after the pass.
  const std::size_t count = pumps.size();
  // Goes by index because a pump that adds another may reallocate the vector; the Pump itself
  // stays put behind its pointer. An exception in one pump is logged and the next still runs.
  for (std::size_t i = 0; i < count; ++i) {
    Pump* pump = pumps[i].get();
    if (pump->removed) continue;
    try {
      pump->fn();
    } catch (const ScriptError& e) {
      reportScriptError(e, "frame pump");
    } catch (const std::exception& e) {
      EngineLog::instance().exception(std::string("frame pump: ") + e.what(), "");
    }
  }
  std::erase_if(pumps, [](const std::unique_ptr<Pump>& p) { return p->removed; });
}

void Runtime::runTimeline() {
  auto& events = options_.profile.timeline;
  // Plays every event that is due, in list order. An event waits behind those listed before it, so
  // the list must be sorted by time.
  while (nextTimelineEvent_ < events.size() &&
         events[nextTimelineEvent_].at <= time_.realtimeSinceStartup) {
    // A copy, with the index already advanced, so a listener that changes the profile cannot
    // disturb the event being handled.
    const TimelineEvent event = events[nextTimelineEvent_++];
    switch (event.kind) {
      case TimelineEvent::Kind::Pause:
        pauseFor(event.duration);
        break;
      case TimelineEvent::Kind::Focus:
        setFocus(event.flag);
        break;
      case TimelineEvent::Kind::Quit:
        requestQuit(event.code);
        break;
      case TimelineEvent::Kind::Orientation:
        changeOrientation(event.text);
        break;
      case TimelineEvent::Kind::Reachability:
        options_.profile.device.networkReachability = event.text;
        break;
      case TimelineEvent::Kind::LowMemory:
        raiseLowMemory();
        break;
      case TimelineEvent::Kind::Touch: {
        // Queued for the pointer-event system's next update (this frame's).
        Input& input = Input::instance();
        const Vec2 at{event.x, event.y};
        if (event.text == "down")
          input.touchDown(at, event.finger);
        else if (event.text == "move")
          input.touchMove(at, event.finger);
        else if (event.text == "up")
          input.touchUp(at, event.finger);
        else
          input.tap(at, event.finger);
        break;
      }
      case TimelineEvent::Kind::Type:
        Input::instance().typeText(event.text);
        break;
      case TimelineEvent::Kind::Key:
        if (auto key = TextInputEvent::keyNamed(event.text)) Input::instance().pressKey(*key);
        break;
    }
  }
}

void Runtime::pauseFor(double seconds) {
  // A second pause before the next frame is ignored, and its seconds are not added.
  if (paused_) return;
  // Focus goes before the pause and returns after it; finishPause mirrors this order.
  setFocus(false);
  paused_ = true;
  scene_.broadcastPause(true);
  // The application is in the background: real time passes, no frames run.
  if (options_.realtime)
    realOffset_ += seconds;
  else
    pendingRealJump_ += seconds;
}

void Runtime::finishPause() {
  paused_ = false;
  scene_.broadcastPause(false);
  setFocus(true);
}

void Runtime::setFocus(bool focused) {
  // Listeners hear changes only, so the focus loss inside pauseFor stays silent if focus was
  // already gone.
  if (focused_ == focused) return;
  focused_ = focused;
  scene_.broadcastFocus(focused);
  raise("focus changed", [&] { events_.focusChanged.invoke(focused); });
}

void Runtime::changeOrientation(const std::string& orientation) {
  options_.profile.screen.orientation = orientation;
  scene_.broadcastPlatformMessage("OnDeviceOrientationChanged", orientation);
}

void Runtime::excludeWallTime(Clock::duration held) {
  // Both shifts are needed: this one shortens the next frame's delta, the other takes the same
  // span out of realtimeSinceStartup. Only realtime mode reads either value.
  lastFrameWall_ += held;
  realOffset_ -= std::chrono::duration<double>(held).count();
}

void Runtime::step() {
  advanceClocks();
  // Back from the background: the resume hooks see the time that passed meanwhile.
  if (paused_) finishPause();
  runTimeline();
  deliverLogMessages();
  announceFontRebuilds();
  runPumps(pumps_);
  scene_.runStarts();

  // Fixed steps see the fixed step as their frame time.
  fixedAccumulator_ += time_.deltaTime;
  // Saved because every fixed step overwrites deltaTime, and the update phases below need the
  // frame's own value back.
  const double frameDelta = time_.deltaTime;
  int steps = 0;
  // The small tolerance lets a step run when rounding leaves the sum a hair short. With a 0.02 s
  // step, 0.05 s runs two steps and carries 0.01 s over.
  while (time_.fixedDeltaTime > 0 && fixedAccumulator_ + 1e-9 >= time_.fixedDeltaTime &&
         steps++ < kMaxFixedStepsPerFrame) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    time_.fixedTime += time_.fixedDeltaTime;
    time_.inFixedStep = true;
    time_.deltaTime = time_.fixedDeltaTime;
    scene_.runFixedUpdate();
    time_.inFixedStep = false;
    time_.deltaTime = frameDelta;
  }
  // The count passes the cap only if a ninth step was due: 0.2 s at 0.02 s runs eight and drops
  // the remaining 0.04 s, while 0.16 s runs eight and drops nothing.
  if (steps > kMaxFixedStepsPerFrame) fixedAccumulator_ = 0;  // behind: drop, do not spiral

  scene_.runUpdate();
  scene_.resumeTasks(TaskWait::Kind::NextFrame);
  scene_.runLateUpdate();
  raiseRenderEvents(scene_, renderEvents_);
  runPumps(endOfFrame_);
  scene_.resumeTasks(TaskWait::Kind::EndOfFrame);
  // Last, so objects queued for destruction during the frame remain until its end-of-frame work is
  // done.
  scene_.processDestroyQueue();
}

RunResult Runtime::run(std::optional<std::int64_t> frameLimit, std::optional<double> secondsLimit) {
  RunResult result;
  for (;;) {
    // Limits are tested after the step, so at least one frame runs even with a limit of 0.
    step();
    if (options_.stopRequest)
      if (int status = options_.stopRequest->load()) endRun(RunResult::Reason::Stopped, status);
    // Tested before the limits, so a quit in the last permitted frame still reports its own reason
    // and exit code.
    if (quitCode_) {
      result.reason = quitReason_;
      result.exitCode = *quitCode_;
      result.failure = failure_;
      break;
    }
    if (frameLimit && time_.frameCount >= *frameLimit) {
      result.reason = RunResult::Reason::FrameLimit;
      break;
    }
    // The tolerance covers summed frame times that land just under the limit, which would
    // otherwise cost one extra frame.
    if (secondsLimit && time_.unscaledTime + 1e-9 >= *secondsLimit) {
      result.reason = RunResult::Reason::TimeLimit;
      break;
    }
  }
  shutdown();
  return result;
}

template <class F>
void Runtime::raise(const char* event, F&& invoke) {
  // Stops a listener's exception here, so the frame or the shutdown that raised the event carries
  // on.
  try {
    invoke();
  } catch (const ScriptError& e) {
    reportScriptError(e, event);
  } catch (const std::exception& e) {
    EngineLog::instance().exception(std::string(event) + ": " + e.what(), "");
  }
}

void Runtime::deliverLogMessages() {
  std::vector<LoggedMessage> batch;
  {
    std::lock_guard lock(logMutex_);
    // Swapped out so listeners run without the lock: one that logs would otherwise block on
    // logMutex_ in its own call. What it logs arrives next frame.
    batch.swap(loggedMessages_);
  }
  // With nobody listening the batch is dropped, which keeps the queue from growing.
  if (events_.logMessageReceived.listenerCount() == 0) return;
  for (const LoggedMessage& m : batch)
    raise("log message received",
          [&] { events_.logMessageReceived.invoke(m.message, m.stack, m.level); });
}

void Runtime::noteFontRebuilt(Font& font) {
  // However often a font is rebuilt between two announcements, it is listed once.
  for (const Ref<Font>& known : rebuiltFonts_)
    if (known.get() == &font) return;
  rebuiltFonts_.emplace_back(font);
}

void Runtime::announceFontRebuilds() {
  std::vector<Ref<Font>> fonts;
  fonts.swap(rebuiltFonts_);
  for (const Ref<Font>& font : fonts) {
    if (Font* f = font.get()) raise("font texture rebuilt", [&] { f->textureRebuilt.invoke(); });
    // Looked up again because a listener of the first event may have destroyed the font.
    if (Font* f = font.get())
      raise("font texture rebuilt", [&] { events_.fontTextureRebuilt.invoke(*f); });
  }
}

void Runtime::setResolution(int width, int height) {
  options_.profile.screen.width = width;
  options_.profile.screen.height = height;
  raise("resolution changed", [&] { events_.resolutionChanged.invoke(width, height); });
}

void Runtime::raiseLowMemory() {
  raise("low memory", [&] { events_.lowMemory.invoke(); });
}

void Runtime::shutdown() {
  if (shutDown_) return;
  // Set before the hooks run, so a hook that calls shutdown() again returns at once.
  shutDown_ = true;
  raise("quitting", [&] { events_.quitting.invoke(); });
  scene_.broadcastQuit();
  scene_.destroyAll();
}

void Runtime::noteScriptError(const std::string& message) {
  // Counted in either mode; only strict mode also ends the run.
  ++scriptErrors_;
  if (options_.strictScripts)
    endRun(RunResult::Reason::StrictFailure, kScriptErrorExit,
           message.empty() ? "a script error" : "script error: " + message);
}

void Runtime::noteFailedLoad(const std::string& what) {
  ++failedLoads_;
  lastFailedLoad_ = what;
  if (options_.strictScripts) endRun(RunResult::Reason::StrictFailure, kScriptErrorExit, what);
}

void Runtime::requestQuit(int exitCode) {
  endRun(RunResult::Reason::Quit, exitCode);
}

void Runtime::endRun(RunResult::Reason reason, int exitCode, std::string failure) {
  // Later calls change nothing, so exit code, reason and failure text all come from the same first
  // call.
  if (quitCode_) return;
  quitCode_ = exitCode;
  quitReason_ = reason;
  failure_ = std::move(failure);
}

Runtime::PumpId Runtime::addFramePump(std::function<void()> pump) {
  // Both listener lists draw ids from one counter, so an id never names an entry in each.
  pumps_.push_back(std::make_unique<Pump>(Pump{nextPumpId_, false, std::move(pump)}));
  return nextPumpId_++;
}

void Runtime::removeFramePump(PumpId id) {
  for (auto& p : pumps_)
    if (p->id == id) p->removed = true;
}

Runtime::PumpId Runtime::addEndOfFrameListener(std::function<void()> listener) {
  endOfFrame_.push_back(std::make_unique<Pump>(Pump{nextPumpId_, false, std::move(listener)}));
  return nextPumpId_++;
}

void Runtime::removeEndOfFrameListener(PumpId id) {
  for (auto& p : endOfFrame_)
    if (p->id == id) p->removed = true;
}

void Runtime::endExternalWait() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last wait; going
  // from 3 to 2 wakes nobody.
  if (externalWaits_.fetch_sub(1, std::memory_order_relaxed) != 1) return;
  std::lock_guard lock(holdMutex_);  // the holding frame either sees 0 or gets the wake-up
  waitsEnded_.notify_all();
}

// Remembers the runtime it was counted in, so the destructor lowers that same count; without a
// runtime both do nothing.
ExternalWait::ExternalWait() : runtime_(Runtime::currentOrNull()) {
  if (runtime_) runtime_->beginExternalWait();
}

ExternalWait::~ExternalWait() {
  if (runtime_) runtime_->endExternalWait();
}

}  // namespace morvane::engine
