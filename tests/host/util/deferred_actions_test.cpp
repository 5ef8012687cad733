/*
 * Checks on which frame deferred actions run, who owns their tasks and what cancels them. The
 * fixture steps a Runtime by hand at ten frames per second, and actions made by note() log their
 * name with the frame they ran on, so timing becomes a plain list comparison. CoroutineAgent tasks
 * belong to a component and end with it, while EventProcessor takes actions from other threads and
 * runs them during a later step. Tests step once before scheduling, which makes frame 1 the
 * starting point of the expected numbers.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/async_operation.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "src/util/coroutine_agent.h"
#include "src/util/event_processor.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using engine::Runtime;

class FakeGameManager : public engine::Component {
 public:
  std::string typeName() const override { return "GameManager"; }
};
class Other : public engine::Component {};

// Makes completion callable from a test, which can then pick the frame between whose steps the
// wait ends.
struct Operation : engine::AsyncOperation {
  void finish() { markDone(); }
};

class DeferredActionsTest : public ::testing::Test {
 protected:
  // One step is 0.1 s, so a delay in seconds turns into a small number of frames: 0.25 s started
  // on frame 1 is over on frame 4.
  static engine::RuntimeOptions tenFps() {
    engine::RuntimeOptions options;
    options.fps = 10;
    return options;
  }
  void SetUp() override {
    auto& object = runtime.scene().create("GameManager");
    object.addComponent<Other>();  // the manager component need not be the first
    manager = &object.addComponent<FakeGameManager>();
    other = &runtime.scene().create("Elsewhere").addComponent<Other>();
  }
  // Records "name@frame" when run.
  CoroutineAgent::Action note(const std::string& name) {
    // The frame is read when the action runs, not when note() is called. The name is captured by
    // value because the argument is gone by then.
    return [this, name] { log.push_back(name + "@" + std::to_string(runtime.time().frameCount)); };
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) runtime.step();
  }

  Runtime runtime{tenFps()};
  // Plain pointers into the scene: they must not be used once a test has destroyed the object and
  // stepped past the end of that frame.
  FakeGameManager* manager = nullptr;
  Other* other = nullptr;
  std::vector<std::string> log;
};

TEST_F(DeferredActionsTest, DelayedActionsRunOnLaterFramesOwnedByTheGameManager) {
  steps(1);
  ASSERT_EQ(CoroutineAgent::DefaultOwner(), manager);
  CoroutineHandle zero = CoroutineAgent::DelayAction(0, note("zero"));
  EXPECT_TRUE(zero.Started());
  EXPECT_EQ(zero.owner.get(), manager);
  EXPECT_TRUE(log.empty());  // never inside the call
  CoroutineAgent::DelayAction(0.25, note("quarter"), other);
  // The task is counted on the component passed as owner, not on the manager.
  EXPECT_EQ(other->runningTaskCount(), 1u);
  Operation op;
  CoroutineAgent::DelayAction(DeferredWait::Operation(op), note("op"));
  CoroutineAgent::WaitForEndOfFrame(note("end"));
  steps(1);
  EXPECT_EQ(log, (std::vector<std::string>{"zero@2", "end@2"}));
  steps(2);
  // Finished after frame 4, so the waiting task first sees it on frame 5.
  op.finish();
  steps(2);
  EXPECT_EQ(log, (std::vector<std::string>{"zero@2", "end@2", "quarter@4", "op@5"}));
  EXPECT_EQ(manager->runningTaskCount(), 0u);
  EXPECT_FALSE(CoroutineAgent::DelayAction(1, nullptr).Started());  // absent action: no task
}

TEST_F(DeferredActionsTest, SequencesRunEachPairAfterItsOwnWait) {
  steps(1);
  // The waits add up: first after 0.1 s on frame 2, then 0.2 s to frame 4, then one more frame to
  // 5. The pair without an action still spends its wait.
  CoroutineAgent::DelayAction(
      nullptr, {CoroutineAgent::PackCoroutine(0.1, note("first")),
                CoroutineAgent::PackCoroutine(0.2, nullptr),
                CoroutineAgent::PackCoroutine(DeferredWait::NextFrame(), note("third"))});
  steps(6);
  EXPECT_EQ(log, (std::vector<std::string>{"first@2", "third@5"}));
  EXPECT_FALSE(CoroutineAgent::DelayAction(manager, {}).Started());
}

TEST_F(DeferredActionsTest, WaitUntilRunsWhenTheConditionStopsHolding) {
  steps(1);
  CoroutineAgent::WaitUntil([] { return false; }, note("at once"));
  EXPECT_EQ(log, std::vector<std::string>{"at once@1"});  // inside the call
  CoroutineAgent::WaitUntil(nullptr, note("no condition"));
  EXPECT_EQ(log.back(), "no condition@1");

  int checks = 0;
  // The condition is checked inside the call and then once a frame: 1 on frame 1, 2 on frame 2, 3
  // on frame 3, where it stops holding. The third step adds no check, since the task has ended.
  CoroutineAgent::WaitUntil([&] { return ++checks < 3; }, note("released"));
  EXPECT_EQ(checks, 1);
  steps(3);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(log.back(), "released@3");
  EXPECT_FALSE(CoroutineAgent::WaitUntil([] { return false; }, nullptr).Started());
}

TEST_F(DeferredActionsTest, StoppedOrOrphanedTasksNeverRunTheirActions) {
  steps(1);
  CoroutineHandle stopped = CoroutineAgent::DelayAction(0.1, note("stopped"));
  stopped.Stop();
  // Due on frame 4, but its owner is gone at the end of frame 2.
  CoroutineAgent::DelayAction(0.3, note("orphan"), other);
  other->sceneObject().destroy();  // takes effect at the end of the next frame
  steps(5);
  EXPECT_TRUE(log.empty());
  stopped.Stop();  // stopping twice, or after the owner is gone, is harmless

  testing::LogCapture capture;
  manager->sceneObject().destroy();
  // The manager stays usable until the frame ends; without this step there would still be a
  // default owner.
  steps(1);
  EXPECT_FALSE(CoroutineAgent::DelayAction(0, note("no owner")).Started());
  EXPECT_TRUE(capture.contains("no component to run the task"));
}

TEST_F(DeferredActionsTest, EventProcessorRunsQueuedActionsInLockOrderOnTheNextFrame) {
  EventProcessor& processor = EventProcessor::Ensure(runtime.scene());
  EXPECT_EQ(&EventProcessor::Ensure(runtime.scene()), &processor);
  steps(1);

  // A ticket taken under an outer lock shows the order in which the queue lock was taken.
  std::mutex ticketLock;
  int nextTicket = 0;
  std::vector<int> ran;
  auto producer = [&] {
    for (int i = 0; i < 300; ++i) {
      // Held over both the numbering and the queueing. If it covered the number alone, the other
      // thread could queue a later ticket first and the order check would fail at random.
      std::lock_guard lock(ticketLock);
      const int ticket = nextTicket++;
      EventProcessor::QueueEvent([&ran, ticket] { ran.push_back(ticket); });
    }
  };
  std::thread a(producer), b(producer);
  a.join();
  b.join();
  // Both producers have ended, yet nothing ran: queueing from a thread does not execute the action
  // there.
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(EventProcessor::QueuedEventCount(), 600u);
  steps(1);
  ASSERT_EQ(ran.size(), 600u);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);

  // Queued while running: next frame. A failing action does not stop the rest.
  std::vector<std::string> order;
  EventProcessor::QueueEvent([&] {
    order.push_back("outer");
    // Runs a step later than the action that queues it, so it may refer only to things that
    // outlive that step, such as order.
    EventProcessor::QueueEvent([&] { order.push_back("inner"); });
  });
  EventProcessor::QueueEvent([] { throw std::runtime_error("action failed"); });
  EventProcessor::QueueEvent([&] { order.push_back("after failure"); });
  testing::LogCapture capture;
  steps(1);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "after failure"}));
  EXPECT_TRUE(capture.contains("action failed"));
  // Done while "inner" is still queued, so both the processor and its pending actions have to
  // outlast the scene.
  runtime.scene().loadEmpty();  // survives scene changes
  steps(1);
  EXPECT_EQ(order.back(), "inner");
}

}  // namespace
}  // namespace morvane
