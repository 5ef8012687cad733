// The I/O facilities inside a running engine: their deliveries are frame pumps and what they wait
// for holds the frame clock to the wall clock.

#include <gtest/gtest.h>

#include <chrono>

#include "engine/bundle/bundle_open_operation.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/engine_log.h"
#include "engine/io/background_worker.h"
#include "engine/runtime.h"
#include "engine/task.h"
#include "engine/web/web_service.h"
#include "tests/support/step_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/web_delivery.h"

namespace morvane {
namespace {

using engine::Runtime;
using engine::WebRequestOptions;
using engine::WebService;

TEST(IoInRuntime, RequestsAreDeliveredByFramesAndHoldTheClockToTheWall) {
  engine::EngineLog::instance().setConsoleEcho(false);
  testing::TestHttpServer server;
  server.route("/slow", {.body = "late answer", .delaySeconds = 0.25});
  WebService service;
  Runtime runtime;
  auto request = service.start(WebRequestOptions::get(server.url("/slow")));
  EXPECT_EQ(runtime.externalWaits(), 1);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::stepUntil(runtime, [&] { return request->isDone(); }));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(request->succeeded()) << request->errorText();
  EXPECT_EQ(request->body(), "late answer");
  EXPECT_EQ(runtime.externalWaits(), 0);
  // Unheld, the loop would run thousands of 1/60 s frames in that time; held, the clocks the
  // scripts see stay near the wall clock.
  EXPECT_LT(runtime.time().realtimeSinceStartup, wall + 0.1);
  EXPECT_GT(runtime.time().realtimeSinceStartup, 0.2);

  auto cancelled = service.start(WebRequestOptions::get(server.url("/slow")));
  EXPECT_EQ(runtime.externalWaits(), 1);
  cancelled.reset();
  EXPECT_EQ(runtime.externalWaits(), 0);
}

// A component that fetches in a stepwise task, as the host's downloaders do.
class Fetcher : public engine::Component {
 public:
  Fetcher(WebService& service, std::string url) : service_(service), url_(std::move(url)) {}
  std::string result;
  std::int64_t startFrame = 0, doneFrame = 0;

 protected:
  void onStart() override { startTask(fetch()); }

 private:
  engine::Task fetch() {
    startFrame = Runtime::current().time().frameCount;
    auto request = service_.start(WebRequestOptions::get(url_));
    co_await engine::waitFor(*request);
    doneFrame = Runtime::current().time().frameCount;
    result = request->succeeded() ? request->body() : request->errorText();
  }
  WebService& service_;
  std::string url_;
};

TEST(IoInRuntime, AStepwiseTaskAwaitsARequestAndDestroyingItsOwnerCancels) {
  engine::EngineLog::instance().setConsoleEcho(false);
  testing::TestHttpServer server;
  server.route("/data", {.body = "payload", .delaySeconds = 0.05});
  server.route("/never", {.body = "x", .delaySeconds = 5});
  WebService service;
  Runtime runtime;
  auto& fetcher =
      runtime.scene().create("Fetcher").addComponent<Fetcher>(service, server.url("/data"));
  ASSERT_TRUE(testing::stepUntil(runtime, [&] { return !fetcher.result.empty(); }));
  EXPECT_EQ(fetcher.result, "payload");
  EXPECT_GT(fetcher.doneFrame, fetcher.startFrame);

  auto& abandoned =
      runtime.scene().create("Gone").addComponent<Fetcher>(service, server.url("/never"));
  runtime.step();
  EXPECT_EQ(service.pendingCount(), 1u);
  abandoned.sceneObject().destroy();
  runtime.step();
  EXPECT_EQ(service.pendingCount(), 0u);
  EXPECT_EQ(runtime.externalWaits(), 0);
}

TEST(IoInRuntime, AServiceOutlivesItsRuntimeAndServesTheNextOne) {
  engine::EngineLog::instance().setConsoleEcho(false);
  testing::TestHttpServer server;
  server.route("/slow", {.body = "x", .delaySeconds = 0.1});
  WebService service;
  std::unique_ptr<engine::WebRequest> orphan;
  {
    Runtime first;
    orphan = service.start(WebRequestOptions::get(server.url("/slow")));
    EXPECT_EQ(first.externalWaits(), 1);
  }
  // No runtime: the test plays the frame pump itself.
  ASSERT_TRUE(testing::deliverUntil(service, [&] { return orphan->isDone(); }));
  EXPECT_TRUE(orphan->succeeded());

  Runtime second;
  auto request = service.start(WebRequestOptions::get(server.url("/slow")));
  EXPECT_EQ(second.externalWaits(), 1);
  ASSERT_TRUE(testing::stepUntil(second, [&] { return request->isDone(); }));
  EXPECT_EQ(second.externalWaits(), 0);
}

TEST(IoInRuntime, BundleOpensAreLocalWorkThatLandOnTheNextFrameOrAtOnceWhenSettled) {
  testing::TempDir dir;
  engine::BundleWriter writer;
  writer.add("Hello", engine::AssetKind::Text, "hello");
  ASSERT_TRUE(writer.write(dir / "hello.brik").ok());
  engine::BackgroundWorker worker;
  engine::RuntimeOptions oneFps;
  oneFps.fps = 1;
  Runtime runtime(oneFps);
  // Not outside I/O: the frame clock is not held; the next frame waits for the read and delivers
  // it (a frame's time is 1 s here, far longer than the read).
  auto opening = engine::Bundle::openAsync(dir / "hello.brik", worker);
  EXPECT_EQ(runtime.externalWaits(), 0);
  EXPECT_FALSE(opening->isDone());
  runtime.step();
  ASSERT_TRUE(opening->isDone());
  auto bundle = opening->takeBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->load("hello").value()->text(), "hello");

  // Settling waits for the read in place; the later delivery changes nothing.
  auto now = engine::Bundle::openAsync(dir / "hello.brik", worker);
  auto absent = engine::Bundle::openAsync(dir / "absent.brik", worker);
  EXPECT_TRUE(now->settle());
  EXPECT_TRUE(absent->settle());
  EXPECT_TRUE(now->succeeded());
  EXPECT_NE(absent->error().find("absent.brik"), std::string::npos) << absent->error();
  auto settled = now->takeBundle();
  ASSERT_NE(settled, nullptr);
  runtime.step();
  EXPECT_TRUE(now->succeeded());
  EXPECT_EQ(now->takeBundle(), nullptr);
}

}  // namespace
}  // namespace morvane
