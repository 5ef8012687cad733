/*
 * Runs a whole Runtime frame by frame and compares the exact sequence of component hooks with an
 * expected list. A Recorder appends one line per hook to a log the test owns, so a test sets up
 * objects, calls step() or run() and then reads that log. Logs are declared before the runtime
 * because components hold a reference to them until they are destroyed. Where only later frames
 * matter, the log is cleared after the setup. The last two tests also listen to the process-wide
 * EngineLog and take their listener off again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/script_error.h"

using namespace morvane::engine;

namespace {

// Records every hook it receives as "name:hook".
class Recorder : public Component {
 public:
  Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  // An action to run inside the next onUpdate, after that update has been noted; empty means
  // nothing to do.
  std::function<void()> onUpdateDo;

 protected:
  void onCreate() override { note("create"); }
  void onEnable() override { note("enable"); }
  void onStart() override { note("start"); }
  void onFixedUpdate() override { note("fixed"); }
  void onUpdate() override {
    note("update");
    // The member is emptied before the action is called, so the action runs once even if it
    // throws, and the callable stays alive while it runs.
    if (onUpdateDo) std::exchange(onUpdateDo, nullptr)();
  }
  void onLateUpdate() override { note("late"); }
  void onDisable() override { note("disable"); }
  void onDestroy() override { note("destroy"); }
  void onApplicationPause(bool p) override { note(p ? "pause" : "resume"); }
  void onApplicationFocus(bool f) override { note(f ? "focus" : "blur"); }
  void onApplicationQuit() override { note("quit"); }

 private:
  void note(const char* hook) { log_.push_back(name_ + ":" + hook); }
  std::vector<std::string>& log_;
  std::string name_;
};

// The default of 50 makes a frame 0.02 s, which the times worked out in the tests rely on.
RuntimeOptions options(int fps = 50) {
  RuntimeOptions o;
  o.fps = fps;
  return o;
}

}  // namespace

TEST(Scene, HooksRunInEngineOrderAcrossFrames) {
  std::vector<std::string> log;  // outlives the runtime, whose shutdown still logs
  Runtime runtime(options(50));  // frame 0.02 s = one fixed step per frame
  auto& object = runtime.scene().create("Host");
  object.addComponent<Recorder>(log, "a");
  EXPECT_EQ(log, (std::vector<std::string>{"a:create", "a:enable"}));  // at once
  log.clear();
  runtime.step();
  runtime.step();
  // Start comes before the first fixed step and is not repeated in the second frame.
  EXPECT_EQ(log, (std::vector<std::string>{"a:start", "a:fixed", "a:update", "a:late", "a:fixed",
                                           "a:update", "a:late"}));
}

TEST(Scene, ComponentAddedDuringUpdateStartsNextFrame) {
  std::vector<std::string> log;  // outlives the runtime, whose shutdown still logs
  Runtime runtime(options());
  auto& object = runtime.scene().create("Host");
  auto& a = object.addComponent<Recorder>(log, "a");
  // This adds a component while the scene is in the middle of its update pass.
  a.onUpdateDo = [&] { object.addComponent<Recorder>(log, "b"); };
  runtime.time().fixedDeltaTime = 0;  // no fixed steps in this test
  runtime.step();
  runtime.step();
  // "b" is created and enabled at once, inside a's update, but gets no late update in that frame
  // because it has not started. In the next frame its start comes before any update.
  EXPECT_EQ(log, (std::vector<std::string>{"a:create", "a:enable", "a:start", "a:update",
                                           "b:create", "b:enable", "a:late", "b:start", "a:update",
                                           "b:update", "a:late", "b:late"}));
}

TEST(Scene, DestroyIsDeferredChildrenFirstAndStaleHandlesReadAsGone) {
  std::vector<std::string> log;  // outlives the runtime, whose shutdown still logs
  Runtime runtime(options());
  runtime.time().fixedDeltaTime = 0;
  auto& parent = runtime.scene().create("Parent");
  auto& child = runtime.scene().create("Child", &parent);
  parent.addComponent<Recorder>(log, "p");
  child.addComponent<Recorder>(log, "c");
  // These handles do not keep their objects alive; they are read again after the destruction.
  Ref<SceneObject> parentRef(parent);
  Ref<SceneObject> childRef(child);
  runtime.step();
  log.clear();

  // The killer is added last, so its update comes after those of "p" and "c", and the destroy call
  // falls between their update and their late update.
  auto& killer = runtime.scene().create("Killer").addComponent<Recorder>(log, "k");
  killer.onUpdateDo = [&] { parent.destroy(); };
  runtime.step();
  // Still there for the rest of the frame, gone after it, children first.
  EXPECT_EQ(log, (std::vector<std::string>{"k:create", "k:enable", "k:start", "p:update",
                                           "c:update", "k:update", "p:late", "c:late", "k:late",
                                           "c:disable", "c:destroy", "p:disable", "p:destroy"}));
  EXPECT_FALSE(parentRef.alive());
  EXPECT_FALSE(childRef.alive());
  // Reaching through a stale handle throws instead of touching the destroyed object.
  EXPECT_THROW(childRef->name(), DestroyedObjectError);
  EXPECT_EQ(runtime.scene().find("Parent"), nullptr);
  // Only the killer's own recorder is left of the three.
  EXPECT_EQ(runtime.scene().componentCount(), 1u);
}

TEST(Scene, ActivationGatesCreationEnableAndFind) {
  std::vector<std::string> log;  // outlives the runtime, whose shutdown still logs
  Runtime runtime(options());
  auto& root = runtime.scene().create("Root");
  auto& panel = runtime.scene().create("Panel", &root);
  // The object is switched off before it gets its component, so the component has to wait even for
  // its create hook.
  panel.setActive(false);
  panel.addComponent<Recorder>(log, "x");
  EXPECT_TRUE(log.empty()) << "creation waits for activation";
  EXPECT_EQ(runtime.scene().find("Panel"), nullptr);
  EXPECT_EQ(runtime.scene().find("Root/Panel"), &panel) << "paths find inactive objects";
  panel.setActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"x:create", "x:enable"}));
  // Switching off the parent disables the child's component, while the child's own flag stays
  // true; that flag is what lets it come back when the parent does.
  root.setActive(false);
  EXPECT_FALSE(panel.activeInHierarchy());
  EXPECT_TRUE(panel.activeSelf());
  EXPECT_EQ(log.back(), "x:disable");
  root.setActive(true);
  EXPECT_EQ(log.back(), "x:enable");
  // Panel is a child of Root, so this would close a loop in the hierarchy.
  EXPECT_THROW(root.setParent(&panel), std::invalid_argument);
}

TEST(Scene, ApplicationEventsAndShutdownReachLiveComponents) {
  std::vector<std::string> log;
  {
    RuntimeOptions o = options();
    TimelineEvent pause;
    // The time lies between the second frame (0.04) and the third (0.06), so the third is the one
    // that pauses.
    pause.at = 0.05;
    pause.duration = 30;
    o.profile.timeline.push_back(pause);
    Runtime runtime(o);
    runtime.time().fixedDeltaTime = 0;
    runtime.scene().create("A").addComponent<Recorder>(log, "a");
    runtime.step();  // 0.02
    runtime.step();  // 0.04
    log.clear();
    runtime.step();  // 0.06: pause
    EXPECT_TRUE(runtime.paused());
    runtime.step();  // resumes; 30 s of real time went by
    EXPECT_FALSE(runtime.paused());
    // Four frames of 0.02 s plus the 30 s pause make 30.08 s of real time; unscaledTime counts
    // only the frames, 0.08 s.
    EXPECT_NEAR(runtime.time().realtimeSinceStartup, 30.08, 1e-6);
    EXPECT_NEAR(runtime.time().unscaledTime, 0.08, 1e-6);
    // The events reach components ahead of the update of the same frame, and the frame that pauses
    // still runs its update. Coming back mirrors going away: blur then pause, resume then focus.
    EXPECT_EQ(log, (std::vector<std::string>{"a:blur", "a:pause", "a:update", "a:late", "a:resume",
                                             "a:focus", "a:update", "a:late"}));
    log.clear();
    // A quit asked for before run() still lets one frame finish before the quit hook is called.
    runtime.requestQuit(7);
    auto result = runtime.run(100, std::nullopt);
    EXPECT_EQ(result.reason, RunResult::Reason::Quit);
    EXPECT_EQ(result.exitCode, 7);
    // The runtime is still in scope here, so disable and destroy were delivered by run() itself
    // and not by the destructor.
    EXPECT_EQ(log,
              (std::vector<std::string>{"a:update", "a:late", "a:quit", "a:disable", "a:destroy"}));
  }
}

TEST(Scene, HookExceptionIsLoggedAndFrameGoesOn) {
  std::vector<std::string> errors;
  std::vector<std::string> log;
  Runtime runtime(options());
  EngineLog::instance().setConsoleEcho(false);
  auto id =
      EngineLog::instance().addListener([&](std::string_view m, std::string_view, LogLevel l) {
        // Other levels are skipped, so the count below is not upset by ordinary log lines. The
        // view is copied into a string because it need not outlast the call.
        if (l == LogLevel::Exception) errors.emplace_back(m);
      });
  auto& host = runtime.scene().create("Host");
  auto& bad = host.addComponent<Recorder>(log, "bad");
  bad.onUpdateDo = [] { throw std::runtime_error("kaboom"); };
  // Added after "bad", so its update is due after the one that throws.
  host.addComponent<Recorder>(log, "good");
  runtime.step();
  // The listener refers to locals of this test, so it must be gone before they are.
  EngineLog::instance().removeListener(id);
  ASSERT_EQ(errors.size(), 1u);
  // The logged text names the object and the hook ahead of the exception's own message.
  EXPECT_NE(errors[0].find("Component on \"Host\": onUpdate: kaboom"), std::string::npos);
  EXPECT_NE(std::find(log.begin(), log.end(), "good:update"), log.end());
}

TEST(Scene, ScriptErrorsKeepTheirStackAndEndAStrictRun) {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> seen;
  EngineLog::instance().setConsoleEcho(false);
  // This listener takes lines of every level and keeps the stack text beside the message.
  auto id = EngineLog::instance().addListener(
      [&](std::string_view m, std::string_view s, LogLevel) { seen.emplace_back(m, s); });
  RuntimeOptions o = options();
  o.strictScripts = true;
  Runtime runtime(o);
  auto& bad = runtime.scene().create("Host").addComponent<Recorder>(log, "bad");
  bad.onUpdateDo = [] {
    throw morvane::engine::ScriptError("attempt to index nil", "stack:\n\tx.lua:3");
  };
  auto result = runtime.run(100, std::nullopt);
  EngineLog::instance().removeListener(id);
  EXPECT_EQ(result.reason, RunResult::Reason::StrictFailure);
  // The run's failure text has the bare script message; the object and hook appear only in the log
  // line checked below.
  EXPECT_EQ(result.failure, "script error: attempt to index nil");
  EXPECT_EQ(result.exitCode, Runtime::kScriptErrorExit);
  EXPECT_EQ(runtime.scriptErrorCount(), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].first, "Component on \"Host\": onUpdate: attempt to index nil");
  EXPECT_EQ(seen[0].second, "stack:\n\tx.lua:3");
}
