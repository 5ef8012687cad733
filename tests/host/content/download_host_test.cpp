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
        0, 1.0f, cache);
  }

  testing::LogCapture log;
  engine::Runtime runtime;
  std::shared_ptr<testing::FakeFetcher> fetcher = std::make_shared<testing::FakeFetcher>();
  DownloadManager manager;
  int callbacks = 0;
};

TEST_F(ComponentDownloads, StallAndPauseAreMeasuredInFrameTime) {
  auto& host = runtime.scene().create("host").addComponent<Holder>();
  runtime.step();
  auto d = make(host, false);
  EXPECT_TRUE(d->IsDownloading());
  // 1 s stall time-out at 10 frames a second: failed after about ten frames, then a 1 s pause.
  for (int i = 0; i < 9; ++i) runtime.step();
  EXPECT_EQ(d->error(), "");
  for (int i = 0; i < 3; ++i) runtime.step();
  EXPECT_EQ(d->error(), "Timeout");
  EXPECT_EQ(fetcher->transfers.size(), 1u);
  for (int i = 0; i < 11; ++i) runtime.step();
  ASSERT_EQ(fetcher->transfers.size(), 2u);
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
    EXPECT_EQ(d->error(), "host component destroyed");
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
