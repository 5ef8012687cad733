/*
 * Steps a Runtime by hand and checks its clocks, its run limits and its frame pumps. Time is
 * simulated: a frame adds 1 / fps seconds however long it really took, which is why exact values
 * can be expected. While an ExternalWait exists, frames are also held back to the wall clock, and
 * just the tests for that measure real time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/runtime.h"

using namespace morvane::engine;

namespace {
class FixedCounter : public Component {
 public:
  int fixed = 0;
  std::vector<double> fixedDeltas;

 protected:
  // Records deltaTime as seen from inside a fixed step, where it must be the fixed step's length
  // and not the frame's.
  void onFixedUpdate() override {
    ++fixed;
    fixedDeltas.push_back(Runtime::current().time().deltaTime);
  }
};
}  // namespace

TEST(Clocks, FixedFrameTimeAndTimeScale) {
  RuntimeOptions o;
  o.fps = 40;
  Runtime runtime(o);
  auto& counter = runtime.scene().create("C").addComponent<FixedCounter>();
  runtime.time().fixedDeltaTime = 0.01;
  for (int i = 0; i < 4; ++i) runtime.step();  // 0.1 s
  auto& t = runtime.time();
  EXPECT_EQ(t.frameCount, 4);
  EXPECT_NEAR(t.time, 0.1, 1e-9);
  EXPECT_NEAR(t.unscaledTime, 0.1, 1e-9);
  EXPECT_NEAR(t.realtimeSinceStartup, 0.1, 1e-9);
  EXPECT_EQ(counter.fixed, 10);  // 2.5 fixed steps per frame, accumulated
  EXPECT_DOUBLE_EQ(counter.fixedDeltas.front(), 0.01);

  // t refers to the runtime's own clock, so this takes effect from the next step. Four frames of
  // 0.025 s now count as 0.0125 s each, which adds 0.05 s and five fixed steps: 10 becomes 15.
  t.timeScale = 0.5;
  for (int i = 0; i < 4; ++i) runtime.step();
  EXPECT_NEAR(t.time, 0.15, 1e-9);
  EXPECT_NEAR(t.unscaledTime, 0.2, 1e-9);
  EXPECT_NEAR(t.deltaTime, 0.0125, 1e-9);
  EXPECT_EQ(counter.fixed, 15);

  // At scale 0 a frame still runs, but scaled time and the fixed steps stand still.
  t.timeScale = 0;
  runtime.step();
  EXPECT_NEAR(t.time, 0.15, 1e-9);
  EXPECT_EQ(counter.fixed, 15);
}

TEST(Clocks, OutsideWaitHoldsTheClockToTheWallClock) {
  RuntimeOptions o;
  o.fps = 100;
  Runtime runtime(o);
  auto start = std::chrono::steady_clock::now();
  {
    ExternalWait wait;
    for (int i = 0; i < 10; ++i) runtime.step();  // 0.1 s of frames
  }
  auto waited = std::chrono::steady_clock::now() - start;
  // The bound is a little below the nominal 0.1 s to leave room for timing differences.
  EXPECT_GE(std::chrono::duration<double>(waited).count(), 0.09);
  // Without a wait the loop runs as fast as it can.
  auto freeStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) runtime.step();  // 10 s of frames
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - freeStart).count(),
            5.0);
  // 10 and then 1000 frames of 0.01 s make 10.1 s, although far less real time may have passed.
  EXPECT_NEAR(runtime.time().realtimeSinceStartup, 10.1, 1e-6);
}

TEST(Clocks, AHeldFrameStartsAsSoonAsTheLastOutsideWaitEnds) {
  RuntimeOptions o;
  o.fps = 1;  // a held frame would wait a whole second
  Runtime runtime(o);
  runtime.step();
  // Held by pointer so that the other thread can end the wait while step() is still being held.
  auto wait = std::make_unique<ExternalWait>();
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wait.reset();
  });
  auto start = std::chrono::steady_clock::now();
  runtime.step();
  // The thread uses wait by reference, so it must finish before the count is read and before wait
  // goes out of scope.
  answer.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
  EXPECT_EQ(runtime.externalWaits(), 0);
  EXPECT_NEAR(runtime.time().realtimeSinceStartup, 2.0, 1e-9);  // the frame time is unchanged
}

TEST(Clocks, RunStopsAtFrameAndTimeLimits) {
  {
    Runtime runtime;
    auto r = runtime.run(5, std::nullopt);
    EXPECT_EQ(r.reason, RunResult::Reason::FrameLimit);
    EXPECT_EQ(runtime.time().frameCount, 5);
  }
  {
    RuntimeOptions o;
    o.fps = 10;
    Runtime runtime(o);
    auto r = runtime.run(std::nullopt, 2.0);
    EXPECT_EQ(r.reason, RunResult::Reason::TimeLimit);
    // 2 s at 10 frames per second are 20 frames.
    EXPECT_EQ(runtime.time().frameCount, 20);
  }
}

TEST(FramePumps, MayAddAndRemovePumpsWhileRunning) {
  Runtime runtime;
  std::vector<std::string> log;
  // Captured by reference because the id is known only once addFramePump has returned, before the
  // pump first runs.
  Runtime::PumpId self = 0;
  self = runtime.addFramePump([&] {
    log.push_back("once");
    runtime.removeFramePump(self);  // removes itself while running
    for (int i = 0; i < 20; ++i)    // and makes the list grow under it
      runtime.addFramePump([&log, i] {
        if (i == 0) log.push_back("added");
      });
  });
  runtime.step();
  runtime.step();
  runtime.step();
  // Pumps added during a frame first run in the next one, so three steps log "once" and then
  // "added" twice. Only the first of the 20 pumps writes to the log.
  EXPECT_EQ(log, (std::vector<std::string>{"once", "added", "added"}));
}
