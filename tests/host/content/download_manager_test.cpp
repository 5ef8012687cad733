/*
 * Tests the content-check scheduler of DownloadManager and the way download settings follow
 * configuration. The fixture's check runner only records the key it is given, so a started check
 * keeps its slot until the test calls FinishVerify. That makes slot use, waiting order and retry
 * counts observable step by step without a real check.
 */
#include "src/content/download_manager.h"

#include <gtest/gtest.h>

#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"
#include "tests/host/content/trace_lines.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using engine::LogLevel;

class CheckScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.setCheckRunner(
        [this](const PackDownloadSetting& request) { started.push_back(request.verifyKey); });
  }
  void verify(const std::string& key, int priority = 0, int retryTimes = 5) {
    manager.VerifyResource("http://h/res/Android/", "Scene_1/", "scene_md5?v=1", key, true, true,
                           priority, retryTimes);
  }
  std::vector<std::string> waitKeys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < manager.GetWaitCount(); ++i)
      keys.push_back(manager.GetWaitSetting(i)->verifyKey);
    return keys;
  }
  std::vector<std::string> runningKeys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < manager.GetVerifyingCount(); ++i)
      keys.push_back(manager.GetVerifySetting(i)->verifyKey);
    return keys;
  }

  testing::LogCapture log;
  testing::TraceLines trace;
  DownloadManager manager;
  std::vector<std::string> started;
};

TEST_F(CheckScheduler, StartsRunsAndLogsExactly) {
  verify("a");
  ASSERT_EQ(started, std::vector<std::string>{"a"});
  auto request = manager.GetVerifySetting(0);
  EXPECT_EQ(request->singleURL, "http://h/res/Android/");
  EXPECT_EQ(request->subPath, "Scene_1/");
  EXPECT_EQ(request->md5File, "scene_md5?v=1");
  EXPECT_EQ(request->retryTimes, 4);  // one run spent
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"_startVerify a", "verify manage 1 wait 0"}));
}

TEST_F(CheckScheduler, SameKeyWaitingOrRunningChangesNothing) {
  // Three checks fill the normal slots, so "d" has to wait.
  for (auto key : {"a", "b", "c", "d"}) verify(key);
  // A new key with a negative priority could take the extra slot, so a repeat that was not
  // recognised would show up in started.
  verify("a", -5);  // running
  verify("d", -5);  // waiting
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(waitKeys(), std::vector<std::string>{"d"});
  EXPECT_EQ(manager.GetWaitSetting(0)->priority, 0);
}

TEST_F(CheckScheduler, NegativePriorityMayUseTheExtraSlotOnce) {
  for (auto key : {"a", "b", "c"}) verify(key);
  verify("zero", 0);
  verify("neg1", -1);
  verify("neg2", -1);
  // "neg1" became the fourth running check. "neg2" found that extra slot taken and had to wait,
  // but ahead of "zero".
  EXPECT_EQ(runningKeys(), (std::vector<std::string>{"a", "b", "c", "neg1"}));
  // Ordered by priority; the extra slot is not refilled when a check ends.
  EXPECT_EQ(waitKeys(), (std::vector<std::string>{"neg2", "zero"}));
  // Four running checks become three, which still fills the normal slots, so not even "neg2"
  // starts.
  manager.FinishVerify("neg1", true);
  EXPECT_EQ(manager.GetVerifyingCount(), 3);
  EXPECT_EQ(waitKeys(), (std::vector<std::string>{"neg2", "zero"}));
  // Now only two are left running, and the head of the list takes the third slot.
  manager.FinishVerify("a", true);
  EXPECT_EQ(runningKeys(), (std::vector<std::string>{"b", "c", "neg2"}));
  EXPECT_TRUE(trace.contains("_addWaitQueue zero"));
}

TEST_F(CheckScheduler, FailedCheckWaitsBehindLowerPrioritiesThanItsOwnPlusTwo) {
  for (auto key : {"a", "b", "c"}) verify(key);
  verify("p1", 1);
  verify("p2", 2);
  verify("p3", 3);
  // "a" fails: priority 0 + 2, queued after p1 and p2 (equal priorities keep arrival order).
  manager.FinishVerify("a", false);
  // The freed slot goes to the head of the list, "p1", and not back to the check that failed.
  EXPECT_EQ(started.back(), "p1");
  EXPECT_EQ(waitKeys(), (std::vector<std::string>{"p2", "a", "p3"}));
  EXPECT_EQ(manager.GetWaitSetting(1)->priority, 2);
}

TEST_F(CheckScheduler, RetriesAreCountedAndARequestWithoutRetriesIsDropped) {
  verify("once", 0, 1);
  manager.FinishVerify("once", false);  // back on the list, started again at once: dropped
  EXPECT_EQ(started, std::vector<std::string>{"once"});
  EXPECT_EQ(manager.GetWaitCount(), 0);
  EXPECT_EQ(manager.GetVerifyingCount(), 0);

  verify("five");  // the default of 5 runs in all
  // The count goes 4, 3, 2, 1, 0 over the five runs. The fifth failure leaves no run to spend, so
  // the remaining calls find no such check.
  for (int i = 0; i < 10; ++i) manager.FinishVerify("five", false);
  EXPECT_EQ(std::count(started.begin(), started.end(), "five"), 5);
  EXPECT_EQ(manager.GetVerifyingCount(), 0);

  verify("never", 0, 0);
  EXPECT_EQ(std::count(started.begin(), started.end(), "never"), 0);
}

TEST_F(CheckScheduler, DroppedRequestLeavesNoSlotIdleWhileOthersWait) {
  for (auto key : {"a", "b", "c"}) verify(key);
  // Priority 0 places it before "next" (1), so it gets the slot that "a" leaves.
  verify("spent", 0, 1);
  verify("next", 1);
  manager.FinishVerify("a", true);       // starts "spent" (its only run)
  manager.FinishVerify("spent", false);  // dropped on its next turn; "next" takes the slot
  EXPECT_EQ(runningKeys(), (std::vector<std::string>{"b", "c", "next"}));
}

TEST_F(CheckScheduler, ClearScheduleForgetsEverythingAndLateFinishesFindNothing) {
  for (auto key : {"a", "b", "c", "d"}) verify(key);
  manager.ClearSchedule();
  EXPECT_EQ(manager.GetWaitCount(), 0);
  EXPECT_EQ(manager.GetVerifyingCount(), 0);
  // A failure normally queues the key again; after the clear the key is unknown, so the list stays
  // empty.
  manager.FinishVerify("a", false);
  EXPECT_EQ(manager.GetWaitCount(), 0);
  verify("a");  // the key is free again
  EXPECT_EQ(started.back(), "a");
}

TEST_F(CheckScheduler, OutOfRangeIndexGivesAFreshDefaultRequest) {
  verify("a");
  // Nothing waits, so index 0 is already past the end there. One check runs, so 1 is just past the
  // end and -1 lies before the start.
  for (auto request :
       {manager.GetWaitSetting(0), manager.GetVerifySetting(1), manager.GetVerifySetting(-1)}) {
    EXPECT_EQ(request->singleURL, "");
    EXPECT_EQ(request->verifyKey, "");
    EXPECT_TRUE(request->downloadInstantly);
    EXPECT_TRUE(request->write_md5);
    EXPECT_EQ(request->priority, -1);
    EXPECT_EQ(request->retryTimes, 5);
  }
}

TEST_F(CheckScheduler, CheckThatEndsWhileStartingStillFreesItsSlot) {
  // This runner finishes the check before it returns, so FinishVerify re-enters the manager during
  // the start. A slot left occupied by that would show: with three stuck, "d" and "e" could not
  // start.
  manager.setCheckRunner([this](const PackDownloadSetting& request) {
    started.push_back(request.verifyKey);
    manager.FinishVerify(request.verifyKey, true);
  });
  for (auto key : {"a", "b", "c", "d", "e"}) verify(key);
  EXPECT_EQ(started.size(), 5u);
  EXPECT_EQ(manager.GetVerifyingCount(), 0);
}

// No check runner is set here, so the request can't be started and must not hold a slot either.
TEST(CheckSchedulerWithoutGameManager, DropsTheRequestWithAnError) {
  testing::LogCapture log;
  DownloadManager manager;
  manager.VerifyResource("u", "s", "m", "k", true, true, 0, 5);
  EXPECT_EQ(manager.GetVerifyingCount(), 0);
  EXPECT_TRUE(log.contains("content check k dropped"));
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(DownloadSettingsFromConfiguration, FollowAppConstAndTheFallbackSetting) {
  DownloadManager manager;
  EXPECT_EQ(manager.downloadSettings().attempts, 3);
  EXPECT_FLOAT_EQ(manager.downloadSettings().stallTimeout, 10.0f);
  EXPECT_TRUE(manager.downloadSettings().downgradeRetriesToHttp);
  AppConst::TRY_DOWNLOAD_TIMES = 5;
  AppConst::DDOWNLOAD_TIMEOUT = 2.5f;
  HostSettings::Instance().set("downloadSchemeFallback", "false");
  // Taken by value, so putting the configuration back below does not alter it. The same manager
  // reports the new values, which shows that they are read again on each call.
  DownloadSettings changed = manager.downloadSettings();
  // These settings are shared by the whole process; without the reset, later tests would run with
  // 5 attempts and a 2.5 s time-out.
  AppConst::TRY_DOWNLOAD_TIMES = 3;
  AppConst::DDOWNLOAD_TIMEOUT = 10.0f;
  HostSettings::Instance().reset();
  EXPECT_EQ(changed.attempts, 5);
  EXPECT_FLOAT_EQ(changed.stallTimeout, 2.5f);
  EXPECT_FALSE(changed.downgradeRetriesToHttp);
}

}  // namespace
}  // namespace morvane
