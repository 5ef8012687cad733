/*
 * Drives HttpDownloader frame by frame over fake requests, covering its life cycle, stall
 * time-out, retries, scheme changes, queue slots and bundle access. A test starts a download,
 * edits the newest FakeTransfer by hand and advances frames of 1/60 s; the downloader notices the
 * edit at its next step. Each attempt fetches a new transfer, so the recorded transfers show how
 * many attempts were made and with which addresses.
 */
#include "src/content/http_downloader.h"

#include <gtest/gtest.h>

#include "src/content/download_manager.h"
#include "tests/host/content/download_fakes.h"
#include "tests/host/content/trace_lines.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using engine::LogLevel;
using testing::FakeFetcher;
using testing::ManualFrames;

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.setFetcher(fetcher);
    manager.setSettingsSource([this] { return settings; });
  }
  // Zero for tries or timeout selects the configured value. The expected size of 1000 bytes is
  // what turns progress into a byte count.
  std::shared_ptr<HttpDownloader> make(const std::string& url, bool cache = false, int tries = 0,
                                       float timeout = 0) {
    return HttpDownloader::create(
        manager, url, frames.host(), [this](HttpDownloader& d) { finishedUids.push_back(d.uid()); },
        1000, tries, timeout, cache);
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (auto& t : fetcher->transfers) out.push_back(t->url);
    return out;
  }

  testing::LogCapture log;
  testing::TraceLines trace;
  DownloadSettings settings;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  DownloadManager manager;
  ManualFrames frames;
  std::vector<int> finishedUids;
};

TEST_F(Downloads, SuccessfulDownloadLifecycleAndLogLines) {
  settings.preferHttps = false;
  auto d = make("http://h/a.txt");
  // Running before any frame, because the fake host takes the first step during creation.
  EXPECT_TRUE(d->IsDownloading());
  EXPECT_FALSE(d->IsDone());
  EXPECT_EQ(d->error(), "");  // a request exists and has no error yet
  EXPECT_FALSE(d->bytes());
  EXPECT_EQ(d->text(), "");
  fetcher->last()->progress = 0.25f;
  frames.frame();
  EXPECT_FLOAT_EQ(d->Progress(), 0.25f);
  // 0.25 of the expected 1000 bytes; the transfer's own received count is still 0.
  EXPECT_FLOAT_EQ(d->bytesDownloaded(), 250.0f);
  fetcher->last()->succeed("payload");
  frames.frame();
  EXPECT_FALSE(d->IsDownloading());
  EXPECT_TRUE(d->IsDone());
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(d->bytes(), "payload");
  EXPECT_EQ(d->text(), "payload");
  EXPECT_EQ(finishedUids, std::vector<int>{d->uid()});
  std::string uid = std::to_string(d->uid());
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{"down start http://h/a.txt " + uid, "down finish " + uid,
                                      "down manage 0 wait 0"}));
  d->Dispose();
  // Without a request the error reads "unknown", as it does for a download that has not started.
  EXPECT_EQ(d->error(), "unknown");
  EXPECT_FALSE(d->IsDone());
}

TEST_F(Downloads, UidsCountUpPerDownloader) {
  auto a = make("http://h/a");
  auto b = make("http://h/b");
  EXPECT_EQ(b->uid(), a->uid() + 1);
}

TEST_F(Downloads, StallTimesOutThenTheRetryUsesPlainHttpAndSucceeds) {
  auto d = make("http://h/a.brik");  // 64-bit: upgraded to HTTPS
  ASSERT_EQ(urls(), std::vector<std::string>{"https://h/a.brik"});
  // Just under 10 s without progress is not yet a time-out; just over it is.
  frames.frames(594);
  EXPECT_EQ(fetcher->transfers.size(), 1u);
  EXPECT_EQ(d->error(), "");
  // 606 frames in all, about 10.1 s, so the 10 s limit has been crossed.
  frames.frames(12);
  EXPECT_EQ(d->error(), "Timeout");
  EXPECT_TRUE(trace.contains("down error " + std::to_string(d->uid()) + " error:Timeout werror:"));
  // About one second of pause, then the second attempt over plain HTTP.
  frames.frames(45);
  EXPECT_EQ(fetcher->transfers.size(), 1u);
  frames.frames(30);
  ASSERT_EQ(urls(), (std::vector<std::string>{"https://h/a.brik", "http://h/a.brik"}));
  EXPECT_TRUE(fetcher->transfers[0]->cancelled);  // the stalled request was released
  EXPECT_EQ(d->error(), "");
  fetcher->last()->succeed("ok");
  frames.frame();
  EXPECT_FALSE(d->IsDownloading());
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(d->text(), "ok");
  EXPECT_EQ(d->attemptsMade(), 2);
}

TEST_F(Downloads, SlowButSteadyProgressNeverTimesOut) {
  auto d = make("http://h/slow", false, 0, 2.0f);
  // Progress every 1.5 s for 30 s: the stall timer measures time without progress only.
  for (int i = 1; i <= 20; ++i) {
    frames.frames(90);
    fetcher->last()->received = static_cast<std::size_t>(i);  // no length: progress stays 0
  }
  EXPECT_EQ(fetcher->transfers.size(), 1u);
  EXPECT_TRUE(d->IsDownloading());
  fetcher->last()->succeed("x");
  frames.frame();
  EXPECT_EQ(d->error(), "");
}

TEST_F(Downloads, EveryAttemptFailsAndTheLastErrorStays) {
  auto d = make("https://h/a", false, 0, 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(fetcher->transfers.size(), static_cast<std::size_t>(attempt + 1));
    fetcher->last()->fail("HTTP/1.1 500 Internal Server Error");
    // One frame notices the failure and the other 60 cover the 1 s pause, so the next request
    // exists when the loop comes round.
    frames.frames(61);
  }
  EXPECT_EQ(fetcher->transfers.size(), 3u);  // TRY_DOWNLOAD_TIMES
  EXPECT_FALSE(d->IsDownloading());
  EXPECT_EQ(d->error(), "HTTP/1.1 500 Internal Server Error");
  EXPECT_FALSE(d->bytes());
  // The callback reports the end of the whole download, not of each attempt, and it runs on
  // failure too.
  EXPECT_EQ(finishedUids.size(), 1u);
  EXPECT_EQ(urls(), (std::vector<std::string>{"https://h/a", "http://h/a", "http://h/a"}));
  // The request's own error is logged under werror with error left empty, the reverse of a
  // time-out.
  EXPECT_TRUE(trace.contains("down error " + std::to_string(d->uid()) +
                             " error: werror:HTTP/1.1 500 Internal Server Error"));
}

TEST_F(Downloads, ConfiguredAttemptsAndTimeoutApplyWhenNoneIsGiven) {
  settings.attempts = 2;
  settings.stallTimeout = 0.5f;
  auto d = make("http://h/a");
  EXPECT_EQ(d->tryoutTimes(), 2);
  EXPECT_FLOAT_EQ(d->tryoutTime(), 0.5f);
  auto e = make("http://h/b", false, 7, 3.0f);
  EXPECT_EQ(e->tryoutTimes(), 7);
  EXPECT_FLOAT_EQ(e->tryoutTime(), 3.0f);
}

TEST(SchemeRule, Table) {
  struct Case {
    const char* url;
    bool preferHttps;
    const char* expected;
  } cases[] = {
      {"http://cdn.test/res/a", true, "https://cdn.test/res/a"},
      {"http://cdn.test/r?u=http://x", true, "https://cdn.test/r?u=https://x"},
      {"http://192.168.1.5/res/a", true, "http://192.168.1.5/res/a"},
      {"http://cdn.test/res/a", false, "http://cdn.test/res/a"},
      {"https://cdn.test/res/a", true, "https://cdn.test/res/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(applySchemeRule(c.url, c.preferHttps), c.expected) << c.url;
  EXPECT_EQ(downgradeToHttp("https://a/?b=https://c"), "http://a/?b=http://c");
}

TEST_F(Downloads, LocalNetworkAddressKeepsPlainHttpOnEveryAttempt) {
  auto d = make("http://192.168.0.9/res/a");
  for (int i = 0; i < 3; ++i) {
    fetcher->last()->fail("connect failed");
    frames.frames(61);
  }
  // The address was never upgraded, so the downgrade on retries has nothing to change.
  EXPECT_EQ(urls(), std::vector<std::string>(3, "http://192.168.0.9/res/a"));
}

TEST_F(Downloads, RetriesStayOnHttpsWhenTheDowngradeIsOff) {
  settings.downgradeRetriesToHttp = false;
  auto d = make("http://h/a");
  for (int i = 0; i < 3; ++i) {
    fetcher->last()->fail("TLS handshake failed");
    frames.frames(61);
  }
  EXPECT_EQ(urls(), std::vector<std::string>(3, "https://h/a"));
}

TEST_F(Downloads, QueueRunsFiveAndStartsTheSixthWhenOneFinishes) {
  std::vector<std::shared_ptr<HttpDownloader>> queued;
  for (int i = 0; i < 6; ++i) queued.push_back(make("http://h/" + std::to_string(i), true));
  EXPECT_EQ(manager.downloadingCount(), 5);
  EXPECT_EQ(manager.downloadWaitCount(), 1);
  EXPECT_EQ(fetcher->transfers.size(), 5u);
  EXPECT_FALSE(queued[5]->IsDownloading());
  // A queued downloader has no request yet, hence "unknown" and not the empty error of a running
  // one.
  EXPECT_EQ(queued[5]->error(), "unknown");
  EXPECT_TRUE(trace.contains("down manage 5 wait 1"));

  // A download outside the queue does not take a slot, but its end starts queued ones too.
  auto direct = make("http://h/direct");
  EXPECT_EQ(manager.downloadingCount(), 5);

  // Which of the five ends does not matter; the freed slot goes to the waiting sixth.
  fetcher->transfers[2]->succeed("2");
  frames.frame();
  EXPECT_TRUE(queued[5]->IsDownloading());
  EXPECT_EQ(manager.downloadingCount(), 5);
  EXPECT_EQ(manager.downloadWaitCount(), 0);
  // The new request is the newest transfer, and its address was upgraded on starting like the
  // others.
  EXPECT_EQ(fetcher->last()->url, "https://h/5");
}

TEST_F(Downloads, HostEndingMidDownloadFreesTheSlotWithoutCallback) {
  auto d = make("http://h/a", true);
  EXPECT_EQ(manager.downloadingCount(), 1);
  frames.endOwner();
  EXPECT_FALSE(d->IsDownloading());
  EXPECT_EQ(d->error(), "download stopped: its host component was destroyed or deactivated");
  EXPECT_EQ(manager.downloadingCount(), 0);
  EXPECT_TRUE(finishedUids.empty());
  EXPECT_TRUE(fetcher->transfers[0]->cancelled);

  // This host refuses the task, so the downloader ends with an error at creation and holds no
  // slot, although it asked for the queue.
  auto gone = HttpDownloader::create(manager, "http://h/b", ManualFrames::deadHost(), nullptr, 0, 0,
                                     0, true);
  EXPECT_FALSE(gone->IsDownloading());
  EXPECT_EQ(gone->error(), "download host is gone");
  EXPECT_EQ(manager.downloadingCount(), 0);
}

TEST_F(Downloads, CallbackMayDropTheLastReference) {
  std::shared_ptr<HttpDownloader> held;
  bool called = false;
  held = HttpDownloader::create(
      manager, "http://h/a", frames.host(),
      [&](HttpDownloader&) {
        called = true;
        // Drops the test's reference while the downloader is still inside its step. The copy of
        // the task list in ManualFrames::frame() keeps the object alive until that step returns.
        held.reset();
      },
      0, 0, 0, true);
  fetcher->last()->succeed("x");
  frames.frame();
  EXPECT_TRUE(called);
  EXPECT_EQ(manager.downloadingCount(), 0);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST_F(Downloads, DownloaderStartedByHandWhileQueuedDoesNotKeepASlot) {
  std::vector<std::shared_ptr<HttpDownloader>> running;
  for (int i = 0; i < 5; ++i) running.push_back(make("http://h/" + std::to_string(i), true));
  auto queued = make("http://h/queued", true);
  // Starts a sixth download past the five slots, while its entry is still on the waiting list.
  queued->DOStart();  // a script may start it itself
  // The start by hand made the newest request, so this ends the queued download and not one of the
  // five.
  fetcher->last()->succeed("q");
  frames.frame();
  EXPECT_FALSE(queued->IsDownloading());
  fetcher->transfers[0]->succeed("0");
  frames.frame();
  // The freed slot reached the stale entry, which had already finished, so it was removed without
  // running and four downloads remain.
  EXPECT_EQ(manager.downloadWaitCount(), 0);
  EXPECT_EQ(manager.downloadingCount(), 4);
  manager.RegisterDownload(queued);  // finished: nothing to run
  EXPECT_EQ(manager.downloadingCount(), 4);
}

}  // namespace
}  // namespace morvane

#include "engine/bundle/bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

TEST_F(Downloads, ResponseOpensAsABundleOnlyWhenDoneAndValid) {
  testing::TempDir dir;
  engine::BundleWriter writer;
  writer.add("Greeting", engine::AssetKind::Text, "hello");
  ASSERT_TRUE(writer.write(dir / "ui.brik").ok());
  auto d = make("http://h/ui.brik");
  EXPECT_EQ(d->assetBundle(), nullptr);  // not done
  // The bytes of a real bundle file serve as the response body.
  fetcher->last()->succeed(testing::readFile(dir / "ui.brik"));
  frames.frame();
  engine::Bundle* bundle = d->assetBundle();
  ASSERT_NE(bundle, nullptr);
  // Added as "Greeting" and found in lower case, so the lookup ignores case.
  EXPECT_TRUE(bundle->contains("greeting"));
  EXPECT_EQ(d->assetBundle(), bundle);  // opened once
  // Ownership passes to the caller, but the object stays the same one, so the earlier pointer is
  // good for as long as owned lives.
  auto owned = d->takeAssetBundle();
  EXPECT_EQ(owned.get(), bundle);

  auto junk = make("http://h/junk.brik");
  fetcher->last()->succeed("not a zip archive");
  frames.frame();
  // The download itself succeeded; only opening its content fails, which gives null and a log
  // line.
  EXPECT_EQ(junk->assetBundle(), nullptr);
  EXPECT_TRUE(log.contains("is no bundle"));
}

}  // namespace
}  // namespace morvane
