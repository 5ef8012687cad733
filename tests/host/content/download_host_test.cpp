#include "src/content/download_host.h"

#include <gtest/gtest.h>

#include "engine/component.h"
#include "engine/runtime.h"
#include "src/content/download_manager.h"
#include "tests/host/content/download_fakes.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

class Holder : public engine::Component {};

class ComponentDownloads : public ::testing::Test {
 protected:
  ComponentDownloads() : runtime(options()) {
    manager.setFetcher(fetcher);
    manager.setSettingsSource([] {
      DownloadSettings settings;
      settings.preferHttps = false;
      settings.retryPause = 0.2;  // the held wall clock makes every second real
      return settings;
    });
  }
  static engine::RuntimeOptions options() {
    engine::RuntimeOptions o;
    o.fps = 10;
    return o;
  }
  std::shared_ptr<HttpDownloader> make(engine::Component& host, bool cache) {
    return HttpDownloader::create(
        manager, "http://h/a", componentHost(host), [this](HttpDownloader&) { ++callbacks; }, 100,
        0, 0.25f, cache);
  }

  testing::LogCapture log;
  // The scheduler outlives the engine, as the process-wide one does: the engine's shutdown ends
  // running downloads, which then free their queue slots.
  std::shared_ptr<testing::FakeFetcher> fetcher = std::make_shared<testing::FakeFetcher>();
  DownloadManager manager;
  engine::Runtime runtime;
  int callbacks = 0;
};

TEST_F(ComponentDownloads, StallAndPauseAreMeasuredInFrameTime) {
  auto& host = runtime.scene().create("host").addComponent<Holder>();
  runtime.step();
  auto d = make(host, false);
  EXPECT_TRUE(d->IsDownloading());
  // A 0.25 s stall time-out at 10 frames a second (one tick in the start frame) fails on the
  // third frame, then a 0.2 s pause; while the download runs, frames keep to the wall clock.
  auto wallStart = std::chrono::steady_clock::now();
  runtime.step();
  EXPECT_EQ(d->error(), "");
  runtime.step();
  EXPECT_EQ(d->error(), "Timeout");
  runtime.step();
  EXPECT_EQ(fetcher->transfers.size(), 1u);
  runtime.step();
  ASSERT_EQ(fetcher->transfers.size(), 2u);
  EXPECT_GE(std::chrono::steady_clock::now() - wallStart, std::chrono::milliseconds(350));
  fetcher->last()->succeed(std::string(100, 'x'));
  runtime.step();
  EXPECT_FALSE(d->IsDownloading());
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(callbacks, 1);
}

TEST_F(ComponentDownloads, DestroyingTheHostEndsItsDownloadsAndFreesTheQueue) {
  auto& object = runtime.scene().create("host");
  auto& host = object.addComponent<Holder>();
  auto& other = runtime.scene().create("other").addComponent<Holder>();
  runtime.step();
  std::vector<std::shared_ptr<HttpDownloader>> downloads;
  for (int i = 0; i < 5; ++i) downloads.push_back(make(host, true));
  auto waiting = make(other, true);
  HttpDownloader::Host kept = componentHost(host);
  EXPECT_EQ(manager.downloadWaitCount(), 1);
  object.destroy();
  runtime.step();
  for (auto& d : downloads) {
    EXPECT_FALSE(d->IsDownloading());
    EXPECT_EQ(d->error(), "download stopped: its host component was destroyed or deactivated");
  }
  EXPECT_EQ(callbacks, 0);
  // The waiting download, hosted elsewhere, got a slot.
  EXPECT_TRUE(waiting->IsDownloading());
  EXPECT_EQ(manager.downloadingCount(), 1);
  // A destroyed host refuses new downloads.
  auto refused = HttpDownloader::create(manager, "http://h/b", kept, nullptr, 0, 0, 0, false);
  EXPECT_EQ(refused->error(), "download host is gone");
}

}  // namespace
}  // namespace morvane
