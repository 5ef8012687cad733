/*
 * Posts work to a ServiceDeliveryQueue, steps the runtime by hand and compares the frames in which
 * the work ran. A frame moves time by a fixed amount, so a due time maps to a known frame. note()
 * writes label@frame into ran and checks the thread, which lets one list show both order and
 * timing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "sdk/services/service_delivery_queue.h"
#include "tests/support/log_capture.h"

namespace morvane::sdk {
namespace {

// Ten frames a second: each frame advances real time by 0.1 s.
class ServiceDeliveryQueueTest : public ::testing::Test {
 protected:
  static engine::RuntimeOptions options() {
    engine::RuntimeOptions o;
    o.fps = 10;
    return o;
  }
  // The frame in which each label ran.
  void note(const std::string& label) {
    ran.push_back(label + "@" + std::to_string(runtime.time().frameCount));
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.step();
  }

  // Declared before the queue, which is built from it and has to be destroyed first.
  engine::Runtime runtime{options()};
  ServiceDeliveryQueue queue{runtime};
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> ran;
};

TEST_F(ServiceDeliveryQueueTest, RunsWorkWhenItsRealTimeHasCome) {
  queue.post([&] { note("now"); });
  queue.post([&] { note("quarter"); }, 0.25);
  queue.postAt([&] { note("at-half"); }, 0.5);
  // Frames fall at 0.1, 0.2 and 0.3 s, so a delay of 0.25 s is first met in frame 3; the time
  // given to postAt is met in frame 5.
  frames(6);
  EXPECT_EQ(ran, (std::vector<std::string>{"now@1", "quarter@3", "at-half@5"}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(ServiceDeliveryQueueTest, WorkFromAWorkerCountsItsDelayFromTheFrameThatPicksItUp) {
  std::thread([&] {
    EXPECT_FALSE(queue.onMainThread());
    queue.post([&] { note("worker"); }, 0.25);
    queue.post([&] { note("worker-now"); });
  }).join();
  EXPECT_EQ(queue.pendingCount(), 2u);
  frames(5);
  // Picked up in frame 1 (0.1 s): due at 0.35 s, frame 4.
  EXPECT_EQ(ran, (std::vector<std::string>{"worker-now@1", "worker@4"}));
}

TEST_F(ServiceDeliveryQueueTest, WorkPostedWhileRunningWaitsForTheNextFrame) {
  queue.post([&] {
    note("first");
    queue.post([&] { note("second"); });
  });
  frames(3);
  // "second" has no delay, yet it waits a frame, so work that posts more work cannot keep one
  // frame running.
  EXPECT_EQ(ran, (std::vector<std::string>{"first@1", "second@2"}));
}

TEST_F(ServiceDeliveryQueueTest, AFailingDeliveryIsLoggedAndTheOthersStillRun) {
  testing::LogCapture log;
  queue.post([] { throw std::runtime_error("receiver broke"); });
  queue.post([&] { note("after"); });
  // One frame is enough: the exception must not push the remaining work to a later one.
  frames(1);
  EXPECT_EQ(ran, std::vector<std::string>{"after@1"});
  EXPECT_TRUE(log.contains("outside service delivery failed: receiver broke"));
}

}  // namespace
}  // namespace morvane::sdk
