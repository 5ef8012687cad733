/*
 * Steps a Runtime by hand and checks on which frame each kind of task wait resumes. The task
 * bodies append to a log that the tests compare with the expected order, so it shows how control
 * passes between a task and step(). A task started through a component runs at once to its first
 * wait, and later steps carry it on. Other tests cover nested tasks, tasks cut off with their
 * object, refused starts and thrown exceptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/runtime.h"

using namespace morvane::engine;

namespace {
class Owner : public Component {};

struct Op : AsyncOperation {
  void finish() { markDone(); }
};

// Notes the frame number at each step.
Task steps(std::vector<std::string>& log, Op& op) {
  auto frame = [] { return std::to_string(Runtime::current().time().frameCount); };
  log.push_back("begin@" + frame());
  co_await nextFrame();
  log.push_back("next@" + frame());
  co_await endOfFrame();
  log.push_back("end@" + frame());
  // At 10 frames a second this is one frame, so a wait begun in frame 2 is over in frame 3.
  co_await waitSeconds(0.1);  // game time
  log.push_back("seconds@" + frame());
  co_await waitFor(op);
  log.push_back("op@" + frame());
}

Task inner(std::vector<std::string>& log) {
  log.push_back("inner-begin");
  co_await nextFrame();
  log.push_back("inner-end");
}

Task outer(std::vector<std::string>& log) {
  log.push_back("outer-begin");
  co_await inner(log);
  log.push_back("outer-after-inner");
  co_await nextFrame();
  log.push_back("outer-end");
}

struct Guard {
  std::vector<std::string>& log;
  ~Guard() { log.push_back("frame-freed"); }
};

Task forever(std::vector<std::string>& log) {
  // Lives in the coroutine frame. The loop never ends, so the destructor runs only when the
  // suspended frame is destroyed.
  Guard guard{log};
  for (;;) {
    co_await nextFrame();
    log.push_back("tick");
  }
}

Task throws() {
  co_await nextFrame();
  throw std::runtime_error("task failed");
}

RuntimeOptions tenFps() {
  RuntimeOptions o;
  o.fps = 10;
  return o;
}
}  // namespace

TEST(Tasks, WaitsResumeOnTheRightFrames) {
  Runtime runtime(tenFps());
  auto& owner = runtime.scene().create("O").addComponent<Owner>();
  std::vector<std::string> log;
  Op op;
  runtime.step();  // frame 1
  owner.startTask(steps(log, op));
  EXPECT_EQ(log, (std::vector<std::string>{"begin@1"}));  // ran at once to its first wait
  runtime.step();                                         // 2: next frame, then end of frame
  runtime.step();                                         // 3: 0.1 s of game time after frame 2
  runtime.step();                                         // 4: waits for op
  // Finished between steps 4 and 5, so the wait ends in frame 5.
  op.finish();
  runtime.step();  // 5
  EXPECT_EQ(log, (std::vector<std::string>{"begin@1", "next@2", "end@2", "seconds@3", "op@5"}));
  EXPECT_EQ(owner.runningTaskCount(), 0u);
}

TEST(Tasks, AwaitingACompleteOperationGoesOnInTheSameFrame) {
  Runtime runtime(tenFps());
  auto& owner = runtime.scene().create("O").addComponent<Owner>();
  std::vector<std::string> log;
  Op done;
  done.finish();
  // Takes its references as parameters, which the coroutine frame keeps; captures would belong to
  // the lambda object instead.
  auto task = [](std::vector<std::string>& log, Op& op) -> Task {
    co_await waitFor(op);
    log.push_back("after@" + std::to_string(Runtime::current().time().frameCount));
  };
  runtime.step();
  owner.startTask(task(log, done));
  EXPECT_EQ(log, (std::vector<std::string>{"after@1"}));
  EXPECT_EQ(owner.runningTaskCount(), 0u);
}

TEST(Tasks, NestedTaskResumesItsCaller) {
  Runtime runtime(tenFps());
  auto& owner = runtime.scene().create("O").addComponent<Owner>();
  std::vector<std::string> log;
  owner.startTask(outer(log));
  EXPECT_EQ(log, (std::vector<std::string>{"outer-begin", "inner-begin"}));
  // One step both finishes inner and carries outer on to its own wait: the caller resumes in the
  // same frame.
  runtime.step();
  EXPECT_EQ(log.back(), "outer-after-inner");
  runtime.step();
  EXPECT_EQ(log.back(), "outer-end");
}

TEST(Tasks, EndWithTheirOwner) {
  // Declared before the runtime so that it outlives it: a Guard writes here when its frame is
  // freed.
  std::vector<std::string> log;
  Runtime runtime(tenFps());
  auto& object = runtime.scene().create("O");
  auto& owner = object.addComponent<Owner>();
  owner.startTask(forever(log));
  runtime.step();
  owner.setEnabled(false);  // disabling the component does not stop its tasks
  runtime.step();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "tick"}));
  object.setActive(false);  // deactivating the object does
  EXPECT_EQ(log.back(), "frame-freed");
  runtime.step();
  EXPECT_EQ(log.size(), 3u);

  object.setActive(true);
  EXPECT_NE(owner.startTask(forever(log)), 0u);
  log.clear();
  // The next step still resumes the task once, hence the last tick, and only then is its frame
  // freed.
  object.destroy();
  runtime.step();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "frame-freed"}));
}

TEST(Tasks, StartOnInactiveObjectIsRefusedAndFailuresAreLogged) {
  Runtime runtime(tenFps());
  EngineLog::instance().setConsoleEcho(false);
  std::vector<std::string> messages;
  auto id = EngineLog::instance().addListener(
      [&](std::string_view m, std::string_view, LogLevel) { messages.emplace_back(m); });
  auto& object = runtime.scene().create("O");
  auto& owner = object.addComponent<Owner>();
  owner.startTask(throws());
  runtime.step();
  object.setActive(false);
  std::vector<std::string> log;
  // Calling forever() creates the coroutine, but its body has not begun, so there is no Guard to
  // log anything when the refused task is dropped. The 0 means refusal.
  EXPECT_EQ(owner.startTask(forever(log)), 0u);
  // The listener refers to the local messages, so it has to go first.
  EngineLog::instance().removeListener(id);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("stepwise task: task failed"), std::string::npos);
  EXPECT_NE(messages[1].find("inactive"), std::string::npos);
  EXPECT_TRUE(log.empty()) << "a refused task never runs";
}
