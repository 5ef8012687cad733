// Downloads through the engine's web requests against a real loopback server with scripted faults.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "src/content/content_file.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/http_downloader.h"
#include "src/content/md5.h"
#include "src/content/plain_http_hosts.h"
#include "src/util/regex.h"
#include "tests/host/content/trace_lines.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace morvane {
namespace {

class DownloadHost : public engine::Component {};

// Deterministic filler: 0, 131, 11, 142 and so on. As 251 is prime, the pattern repeats only after
// 251 bytes, so lost or shifted data nearly always changes the content.
std::string payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  return bytes;
}

class WebDownloads : public ::testing::Test {
 protected:
  WebDownloads() {
    manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
    // Reads the member at each call, so values set below or later in a test still reach the
    // manager.
    manager.setSettingsSource([this] { return settings; });
    host = &runtime.scene().create("host").addComponent<DownloadHost>();
    runtime.step();
    settings.preferHttps = false;
    settings.retryPause = 0.2;
  }

  // Zero attempts selects the configured number, 3 by default. The download stays outside the
  // queue, so it starts at once whatever else is running.
  std::shared_ptr<HttpDownloader> download(const std::string& url, float stall = 3.0f,
                                           int attempts = 0, DownloadOptions options = {}) {
    return HttpDownloader::create(manager, url, componentHost(*host), nullptr, 0, attempts, stall,
                                  false, std::move(options));
  }
  // Frames until the download ends; frames keep to the wall clock while it runs.
  void runUntilFinished(const HttpDownloader& d, double seconds = 20) {
    // The limit is in real time, so a download that hangs fails the test and does not block the
    // run.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (d.IsDownloading() && std::chrono::steady_clock::now() < until) runtime.step();
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_FALSE(d.IsDownloading()) << "download still running after " << seconds << " s";
  }

  testing::LogCapture log;
  testing::TraceLines trace;
  testing::TestHttpServer server;
  DownloadSettings settings;
  DownloadManager manager;
  engine::WebService service;
  // Declared after the server, manager and service, so it is destroyed before them, and downloads
  // still running in its frames end while everything they use exists.
  engine::Runtime runtime;
  DownloadHost* host = nullptr;
};

TEST_F(WebDownloads, FileArrivesWhole) {
  const std::string body = payload(700 * 1024);
  server.route("/res/Android/1.0.0/lua/a.brik", {.body = body});
  auto d = download(server.url("/res/Android/1.0.0/lua/a.brik?v=20260101010101"));
  runUntilFinished(*d);
  EXPECT_EQ(d->error(), "");
  EXPECT_TRUE(d->IsDone());
  ASSERT_TRUE(d->bytes());
  // Comparing digests keeps a failure message short, where comparing the bodies would print 700
  // KiB.
  EXPECT_EQ(md5Hex(*d->bytes()), md5Hex(body));
  // The server matched the route without the query but still received it, so the version suffix
  // survives the trip.
  EXPECT_EQ(server.requests().at(0).query, "v=20260101010101");
  EXPECT_TRUE(trace.contains("down finish " + std::to_string(d->uid())));
}

TEST_F(WebDownloads, ServerErrorsFailEveryAttemptWithTheStatusInTheError) {
  server.route("/boom", {.status = 500, .body = "no"});
  server.route("/gone", {.status = 404, .body = "missing"});
  auto boom = download(server.url("/boom"));
  auto gone = download(server.url("/gone"));
  runUntilFinished(*boom);
  runUntilFinished(*gone);
  // No attempt count was passed, so this is the configured 3: an HTTP error status is retried like
  // any other failure.
  EXPECT_EQ(server.requestCount("/boom"), 3u);
  EXPECT_NE(boom->error().find("HTTP/1.1 500"), std::string::npos) << boom->error();
  EXPECT_FALSE(boom->bytes());
  // The check reports a missing manifest by this pattern on the error text.
  EXPECT_TRUE(Regex("(404)|(not found)").search(gone->error())) << gone->error();
}

TEST_F(WebDownloads, StalledBodyTimesOutAndTheRetrySucceeds) {
  const std::string body = payload(200 * 1024);
  // Sends 1000 of the 204800 bytes and then goes quiet with the connection open, so only the stall
  // timer can end the attempt.
  server.route("/stall", {.body = body, .stallAfter = 1000});
  auto d = download(server.url("/stall"), 0.5f);
  // Wait for the time-out of the first attempt, then let the server answer properly.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (d->error() != "Timeout" && std::chrono::steady_clock::now() < until) runtime.step();
  // The loop above also ends at its deadline, so the time-out itself has to be confirmed before
  // the test goes on.
  ASSERT_EQ(d->error(), "Timeout");
  // Has to happen within the 0.2 s retry pause, or the second attempt would meet the stalling
  // route again.
  server.route("/stall", {.body = body});
  server.releaseStalls();
  runUntilFinished(*d);
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(d->attemptsMade(), 2);
  EXPECT_EQ(d->bytes()->size(), body.size());
  // A time-out is the downloader's own finding and is logged under error; werror, which carries
  // the request's error, stays empty.
  EXPECT_TRUE(trace.contains("down error " + std::to_string(d->uid()) + " error:Timeout werror:"));
}

TEST_F(WebDownloads, DroppedAndShortBodiesFailAndNothingPartialIsHandedOut) {
  const std::string body = payload(300 * 1024);
  server.route("/drop", {.body = body, .dropAfter = 5000});
  // Three bytes arrive where ten were announced, so the body ends 7 bytes short.
  server.route("/short", {.body = "abc", .announcedLength = 10});
  auto dropped = download(server.url("/drop"), 3.0f, 2);
  auto shortBody = download(server.url("/short"), 3.0f, 2);
  runUntilFinished(*dropped);
  runUntilFinished(*shortBody);
  for (auto* d : {dropped.get(), shortBody.get()}) {
    EXPECT_NE(d->error(), "");
    // IsDone stands for a successful end, not just for having stopped.
    EXPECT_FALSE(d->IsDone());
    EXPECT_FALSE(d->bytes());
    EXPECT_EQ(d->text(), "");
  }
  EXPECT_EQ(server.requestCount("/drop"), 2u);
}

TEST_F(WebDownloads, HttpsFirstThenPlainHttpOnRetry) {
  settings.preferHttps = true;
  server.route("/a.txt", {.body = "plain"});
  // The server speaks plain HTTP: the HTTPS attempt fails, the retry over HTTP succeeds.
  auto d = download(server.url("/a.txt"));
  // url() gives the address of the current attempt, so it changes from https to http once the
  // retry has started.
  EXPECT_TRUE(d->url().starts_with("https://"));
  runUntilFinished(*d);
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(d->text(), "plain");
  EXPECT_TRUE(d->url().starts_with("http://"));
  EXPECT_EQ(d->attemptsMade(), 2);

  // With the fall-back off, every attempt stays on HTTPS and fails.
  settings.downgradeRetriesToHttp = false;
  auto strict = download(server.url("/a.txt"));
  runUntilFinished(*strict);
  EXPECT_NE(strict->error(), "");
  EXPECT_TRUE(strict->url().starts_with("https://"));
  EXPECT_EQ(strict->attemptsMade(), 3);
}

TEST_F(WebDownloads, HttpsServerIsUsedOnTheFirstAttempt) {
  testing::TempDir certs;
  auto tls = testing::makeSelfSignedCertificate(certs.path());
  testing::TestHttpServer secure(tls);
  secure.route("/s.txt", {.body = "secret"});
  // Makes the self-signed certificate its own authority, so that verification succeeds.
  service.setCaFile(tls.certificate);
  settings.preferHttps = true;
  std::string url = secure.url("/s.txt");
  // Replaces the five characters of "https" with four, leaving "://" and the rest of the address
  // intact.
  url.replace(0, 5, "http");  // written as plain HTTP, upgraded by the scheme rule
  auto d = download(url);
  runUntilFinished(*d);
  EXPECT_EQ(d->error(), "");
  EXPECT_EQ(d->text(), "secret");
  // The text alone would prove little, because the test server also answers plain HTTP on its TLS
  // port and a downgraded retry would fetch it too. A single attempt shows that HTTPS worked.
  EXPECT_EQ(d->attemptsMade(), 1);
}

TEST_F(WebDownloads, QueuedDownloadsRunFiveAtATime) {
  const std::string body = payload(64 * 1024);
  for (int i = 0; i < 8; ++i)
    server.route("/q" + std::to_string(i), {.body = body, .delaySeconds = 0.15});
  std::vector<std::shared_ptr<HttpDownloader>> all;
  for (int i = 0; i < 8; ++i)
    all.push_back(HttpDownloader::create(manager, server.url("/q" + std::to_string(i)),
                                         componentHost(*host), nullptr, 0, 0, 3.0f, true));
  EXPECT_EQ(manager.downloadingCount(), 5);
  EXPECT_EQ(manager.downloadWaitCount(), 3);
  // The order matters: a download still waiting for a slot reports IsDownloading() as false, and
  // the helper would return for it at once. Once the first five have ended, their slots have gone
  // to the other three.
  for (auto& d : all) runUntilFinished(*d);
  for (auto& d : all) EXPECT_EQ(d->bytes()->size(), body.size());
  EXPECT_EQ(manager.downloadingCount(), 0);
  EXPECT_TRUE(trace.contains("down manage 5 wait 3"));
}

TEST_F(WebDownloads, AWrongDigestNeverReplacesTheInstalledFile) {
  testing::TempDir data;
  auto file = data / "scene_1/a.brik";
  testing::writeFile(file, "installed");
  server.route("/a.brik", {.body = "tampered!"});
  auto d = download(server.url("/a.brik"));
  runUntilFinished(*d);
  ASSERT_TRUE(d->bytes());
  // "tampered!" and "expected!" are both 9 bytes long, so the size check passes and only the
  // digest can refuse the file.
  engine::Status installed = installContentFile(file, *d->bytes(), 9, md5Hex("expected!"));
  EXPECT_FALSE(installed);
  EXPECT_EQ(testing::readFile(file), "installed");
}

TEST_F(WebDownloads, ABatchGoesToPlainHttpAtOnceOnlyForAHostThatAnsweredInPlainHttp) {
  testing::TempDir certs;
  // Its certificate is never given to the service, so the HTTPS attempt fails on trust and not for
  // lack of TLS.
  testing::TestHttpServer untrusted(testing::makeSelfSignedCertificate(certs.path()));
  server.route("/a.txt", {.body = "plain"});
  untrusted.route("/a.txt", {.body = "secret"});
  settings.preferHttps = true;
  // A pause long enough that the frame clock shows whether a download waited for it.
  settings.retryPause = 1.5;
  const std::string learned = "answered HTTPS in plain HTTP";
  struct Case {
    const char* name;
    std::string url;
    bool fallBack;
    bool switches;
    const char* body;  // what the download ends with when it does not switch; null: a failure
  } cases[] = {
      {"plain HTTP server", server.url("/a.txt"), true, true, "plain"},
      // The test server speaks plain HTTP on its TLS port too, so the retry after the pause gets
      // through: the certificate failure only did not teach the batch anything.
      {"certificate failure", untrusted.url("/a.txt"), true, false, "secret"},
      {"fall-back off", server.url("/a.txt"), false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.downgradeRetriesToHttp = c.fallBack;
    log.clear();
    // A new batch for each case, so that a host learned in one can't affect the next.
    auto batch = std::make_shared<PlainHttpHosts>();
    const double started = runtime.time().time;
    // Two attempts allow exactly one retry, and the time that retry starts is what the case
    // measures.
    auto first = download(c.url, 3.0f, 2, {.plainHttpHosts = batch});
    runUntilFinished(*first);
    EXPECT_EQ(batch->knows(c.url), c.switches);
    if (c.switches) {
      EXPECT_EQ(first->text(), "plain");
      EXPECT_EQ(first->attemptsMade(), 2);
      // Frame time below the 1.5 s pause means that the retry followed the failed HTTPS attempt
      // without waiting.
      EXPECT_LT(runtime.time().time - started, settings.retryPause);
      // Later downloads of the batch skip the HTTPS attempt.
      auto second = download(c.url, 3.0f, 2, {.plainHttpHosts = batch});
      runUntilFinished(*second);
      EXPECT_EQ(second->text(), "plain");
      EXPECT_EQ(second->attemptsMade(), 1);
      EXPECT_TRUE(second->url().starts_with("http://"));
    } else {
      if (c.body)
        EXPECT_EQ(first->text(), c.body) << first->error();
      else
        EXPECT_NE(first->error(), "");
      // Nothing was learned, so the retry sat out the full pause. That holds with the fall-back
      // off too, although the same server answered in plain HTTP.
      EXPECT_GE(runtime.time().time - started, settings.retryPause);
    }
    auto messages = log.messages(engine::LogLevel::Warning);
    // Two downloads ran in the switching case, yet the message appears once: the second already
    // found the host in the batch.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.find(learned) != m.npos; }),
              c.switches ? 1 : 0);
  }
}

TEST_F(WebDownloads, TheStallTimerStartsWhenTheHostHasAConnectionFree) {
  engine::WebService oneAtATime({.maxConnectionsPerHost = 1});
  manager.setFetcher(std::make_shared<EngineWebFetcher>(oneAtATime));
  // Busy for well over the stall time-out, without ever going quiet for that long.
  server.route("/slow", {.body = payload(10), .chunkBytes = 1, .chunkDelaySeconds = 0.15});
  server.route("/next", {.body = "next"});
  auto slow = download(server.url("/slow"), 0.5f, 1);
  // With a single attempt, a stall timer that ran while this request waited for the connection
  // would leave "Timeout" as its final error.
  auto next = download(server.url("/next"), 0.5f, 1);
  runUntilFinished(*slow);
  runUntilFinished(*next);
  EXPECT_EQ(slow->error(), "");
  EXPECT_EQ(next->error(), "");
  EXPECT_EQ(next->text(), "next");
  // The fetcher works on the local service, which ends with this test, while the manager lives on
  // until the fixture is destroyed.
  manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
}

}  // namespace
}  // namespace morvane
