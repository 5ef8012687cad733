/*
 * Runs requests against a local test server and checks what reaches the caller, on which thread
 * and in what order. The service transfers data on an I/O thread and queues the results; a
 * request's state changes and its callbacks run when the main thread delivers them, which is why
 * the tests keep calling deliverUntil. Faults such as drops, stalls and short bodies are set per
 * route on the server. Further tests cover downloads to a file, requests without an owner,
 * certificates and the limit on connections per host.
 */
#include "engine/web/web_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/engine_log.h"
#include "engine/web/reserved_host.h"
#include "engine/web/web_service.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/web_delivery.h"

namespace morvane {
namespace {

using engine::WebError;
using engine::WebRequest;
using engine::WebRequestOptions;
using engine::WebService;
using testing::deliverUntil;
using testing::HttpRoute;
using testing::TempDir;
using testing::TestHttpServer;

// Builds repeatable test data in which lost or swapped pieces show up. The term i * 131 alone
// would repeat every 256 bytes; adding i / 977 shifts the sequence by one every 977 bytes. Bytes
// 0, 1 and 2 are 0, 131 and 262 & 0xff = 6, and byte 977 is 244 where the first term alone would
// give 243.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return bytes;
}

// Files in a folder other than the named one: leftovers of a download.
std::vector<std::string> strayFiles(const std::filesystem::path& folder, const std::string& keep) {
  std::vector<std::string> stray;
  // The iterator does not enter subfolders, returns entries in no fixed order and throws when the
  // folder does not exist. The callers compare the result with an empty list, so the order does
  // not matter to them.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != keep) stray.push_back(entry.path().filename().string());
  }
  return stray;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::EngineLog::instance().setConsoleEcho(false); }

  // Starts a request and runs deliveries until it is done. The options are taken by value and
  // moved into the service, so a caller can pass the same variable again. A wait that runs out is
  // recorded, and the request is returned all the same.
  std::unique_ptr<WebRequest> finish(WebRequestOptions options) {
    auto request = service_.start(std::move(options));
    EXPECT_TRUE(deliverUntil(service_, [&] { return request->isDone(); })) << request->url();
    return request;
  }

  // Members are destroyed in reverse order, so the service stops its transfers while the server
  // they talk to still exists.
  TestHttpServer server_;
  WebService service_;
  TempDir dir_;
};

TEST_F(WebRequestTest, ResultsArriveOnlyWhenTheMainThreadDelivers) {
  server_.route("/hello", {.body = "hello world", .headers = {{"X-Test", "yes"}}});
  auto request = service_.start(WebRequestOptions::get(server_.url("/hello")));
  int completions = 0;
  std::thread::id callbackThread;
  request->setOnComplete([&](WebRequest&) {
    ++completions;
    callbackThread = std::this_thread::get_id();
  });
  // The transfer finishes on the I/O thread, but nothing reaches the request before delivery.
  ASSERT_TRUE(service_.waitForEvents(std::chrono::seconds(5)));
  // The wait above ends at the first event, which may be an early one. The pause gives the small
  // transfer time to finish, so that a request that is still not done can be put down to the
  // missing delivery.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(completions, 0);
  ASSERT_TRUE(deliverUntil(service_, [&] { return request->isDone(); }));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(callbackThread, std::this_thread::get_id());
  EXPECT_TRUE(request->succeeded()) << request->errorText();
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(request->body(), "hello world");
  // The server sent X-Test, so header names are matched without regard to case.
  EXPECT_EQ(request->responseHeader("x-TEST"), "yes");
  EXPECT_EQ(request->bytesReceived(), 11u);
  EXPECT_FLOAT_EQ(request->progress(), 1.0f);
  // The request object is still alive here: the count covers requests that have not finished, not
  // those somebody still holds.
  EXPECT_EQ(service_.pendingCount(), 0u);
}

TEST_F(WebRequestTest, PostsCarryBodyHeadersAndOnlyTheContentTypeAskedFor) {
  server_.route("/api", {.body = "ok"});
  // The raw body goes out as it stands, with its space unescaped. The one header set is X-Key, so
  // a Content-Type seen by the server would have been added on the way.
  auto raw = WebRequestOptions::post(server_.url("/api?x=1"), "p=1&q=raw text");
  raw.headers = {{"X-Key", "v1"}};
  EXPECT_TRUE(finish(raw)->succeeded());
  auto form =
      finish(WebRequestOptions::postForm(server_.url("/api"), {{"name", "a b&c"}, {"n", "1"}}));
  EXPECT_TRUE(form->succeeded());

  // The two posts ran one after the other, so index 0 is the raw one and index 1 the form.
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, "x=1");
  EXPECT_EQ(seen[0].body, "p=1&q=raw text");
  EXPECT_EQ(seen[0].header("X-Key"), "v1");
  EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
  // The & inside the value becomes %26, or it would split the field in two. The space is sent as
  // %20 and not as a plus.
  EXPECT_EQ(seen[1].body, "name=a%20b%26c&n=1");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WebRequestTest, MultipartSectionsReachTheServerAsParsedParts) {
  server_.route("/upload", {.body = "ok"});
  // The length is given because the constructor would otherwise stop at the zero byte: a, 0, b,
  // CR, LF, -, - and c make 8. The line break followed by two dashes looks like the start of a
  // multipart boundary, so the data must survive a near match.
  std::string binary("a\0b\r\n--c", 8);
  auto request = finish(WebRequestOptions::postMultipart(
      server_.url("/upload"),
      {{.name = "log", .data = binary, .fileName = "log.zip", .contentType = "application/zip"},
       {.name = "meta", .data = "{\"v\":1}"}}));
  EXPECT_TRUE(request->succeeded()) << request->errorText();
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].parts.size(), 2u);
  EXPECT_EQ(seen[0].parts[0].name, "log");
  EXPECT_EQ(seen[0].parts[0].fileName, "log.zip");
  EXPECT_EQ(seen[0].parts[0].contentType, "application/zip");
  EXPECT_EQ(seen[0].parts[0].data, binary);
  EXPECT_EQ(seen[0].parts[1].name, "meta");
  EXPECT_EQ(seen[0].parts[1].data, "{\"v\":1}");
}

TEST_F(WebRequestTest, RedirectsAreFollowed) {
  server_.route("/new", {.body = "moved here"});
  // The Location holds just a path, so it has to be resolved against the address of the first
  // request.
  server_.route("/old", {.status = 302, .headers = {{"Location", "/new"}}});
  auto request = finish(WebRequestOptions::get(server_.url("/old")));
  EXPECT_TRUE(request->succeeded()) << request->errorText();
  EXPECT_EQ(request->body(), "moved here");
}

TEST_F(WebRequestTest, EachFaultEndsTheRequestWithItsErrorAndTheAddress) {
  testing::RefusingPort refusing;
  const int closedPort = refusing.port();
  // The body is much larger than the points at which the routes below cut it off or stall, so
  // those transfers end with most of it unsent.
  std::string big = pattern(300000);
  server_.route("/missing", {.status = 404, .body = "not here"});
  server_.route("/drop", {.body = big, .dropAfter = 1000});
  // Ten bytes are announced and three are sent. This must count as a lost connection and not as a
  // success with a short body.
  server_.route("/short", {.body = "abc", .announcedLength = 10});
  server_.route("/stall", {.body = big, .stallAfter = 5000});
  // The delay is ten times the 0.3 s time-out used for this route below, so a slow machine does
  // not change which of them comes first.
  server_.route("/slow", {.body = "late", .delaySeconds = 3});

  struct Case {
    const char* name;
    WebRequestOptions options;
    WebError error;
  };
  // Changes a copy of the options and returns it, so that each case in the table can be written as
  // a single expression.
  auto with = [](WebRequestOptions options, auto change) {
    change(options);
    return options;
  };
  std::vector<Case> cases{
      {"http status", WebRequestOptions::get(server_.url("/missing")), WebError::HttpStatus},
      {"dropped", WebRequestOptions::get(server_.url("/drop")), WebError::ConnectionLost},
      {"short body", WebRequestOptions::get(server_.url("/short")), WebError::ConnectionLost},
      {"stalled",
       with(WebRequestOptions::get(server_.url("/stall")),
            [](auto& o) { o.stallTimeoutSeconds = 0.3; }),
       WebError::Stalled},
      {"time-out",
       with(WebRequestOptions::get(server_.url("/slow")), [](auto& o) { o.timeoutSeconds = 0.3; }),
       WebError::Timeout},
      {"refused", WebRequestOptions::get("http://127.0.0.1:" + std::to_string(closedPort) + "/x"),
       WebError::Connect},
      {"placeholder host", WebRequestOptions::get("http://no-such-host.invalid/x"),
       WebError::UnconfiguredHost},
      {"malformed", WebRequestOptions::get("http://exa mple.com:99999/"), WebError::MalformedUrl},
      {"no scheme", WebRequestOptions::get("just words"), WebError::MalformedUrl},
      {"scheme", WebRequestOptions::get("ftp://127.0.0.1/file"), WebError::UnsupportedScheme},
      {"file via web", WebRequestOptions::get("file:///etc/hostname"), WebError::UnsupportedScheme},
      {"header",
       with(WebRequestOptions::get(server_.url("/missing")),
            [](auto& o) {
              // A line break in a header value would begin a second header line on the wire. The
              // address is the 404 route, so a request that was sent anyway would end in
              // HttpStatus instead of InvalidRequest.
              o.headers = {{"X-Bad", "a\r\nInjected: 1"}};
            }),
       WebError::InvalidRequest},
  };
  std::vector<std::unique_ptr<WebRequest>> requests;
  // The counters get their full size before any callback refers to them. Each callback copies its
  // index, because the loop variable changes and is gone by the time the callbacks run.
  std::vector<int> completions(cases.size(), 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    requests.push_back(service_.start(cases[i].options));
    // Setting the callback after start is early enough even for a request that is refused at once,
    // since its completion also waits for a delivery.
    requests.back()->setOnComplete([&completions, i](WebRequest&) { ++completions[i]; });
  }
  ASSERT_TRUE(deliverUntil(service_, [&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const WebRequest& request = *requests[i];
    EXPECT_EQ(engine::webErrorName(request.error()), engine::webErrorName(cases[i].error))
        << request.errorText();
    // The text must hold the address as it was given, even where it could not be parsed as a URL.
    EXPECT_NE(request.errorText().find(cases[i].options.url), std::string::npos)
        << request.errorText();
    // The reason is what rules match against: never any part of the address.
    EXPECT_FALSE(request.errorReason().empty());
    EXPECT_EQ(request.errorReason().find("127.0.0.1"), std::string::npos) << request.errorReason();
    EXPECT_EQ(request.errorReason().find("://"), std::string::npos) << request.errorReason();
    EXPECT_EQ(completions[i], 1);
  }
  // Index 0 is the "http status" case, so that entry has to stay first in the table. An error
  // status still leaves the status code and the server's body readable on the failed request.
  EXPECT_EQ(requests[0]->errorReason(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(requests[0]->status(), 404);
  EXPECT_EQ(requests[0]->body(), "not here");
  EXPECT_NE(requests[0]->errorText().find("HTTP/1.1 404 Not Found"), std::string::npos);
}

TEST(ReservedHost, OnlyNamesUnderInvalidAreReserved) {
  // What counts is the last label of the name, in any case and with or without a closing dot.
  // "notinvalid" ends in the right letters but not at a label boundary, and "invalid.example.test"
  // has the label in the wrong place.
  const std::pair<const char*, bool> cases[] = {
      {"trace.morvane.invalid", true},
      {"A.B.INVALID", true},
      {"invalid", true},
      {"x.invalid.", true},
      {"invalid.example.test", false},
      {"notinvalid", false},
      {"x.invalids", false},
      {"127.0.0.1", false},
      {"", false},
  };
  for (const auto& [host, reserved] : cases)
    EXPECT_EQ(engine::isReservedInvalidHost(host), reserved) << host;
}

TEST_F(WebRequestTest, HostsUnderInvalidAreRefusedAtOnceNamingTheSettingToSet) {
  // An empty answer means that there is no advice for the host, and the error then falls back to a
  // general text. The second case below shows this: the host is named as it was written, without
  // its port.
  service_.setHostAdvice([](std::string_view host) {
    return host == "trace.morvane.invalid" ? std::string("settings.traceHost is not configured")
                                           : std::string();
  });
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"https://trace.morvane.invalid/log", "settings.traceHost is not configured"},
      {"http://Other.Invalid:8080/x?v=1", "host Other.Invalid is under .invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = service_.start(WebRequestOptions::get(c.url));
    // No look-up and no I/O: the refusal is there at the first delivery.
    EXPECT_GE(service_.deliverCompleted(), 1u);
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), WebError::UnconfiguredHost);
    EXPECT_NE(request->errorText().find(c.text), std::string::npos) << request->errorText();
    EXPECT_NE(request->errorText().find(c.url), std::string::npos) << request->errorText();
  }
}

TEST_F(WebRequestTest, ProgressRisesInOrderAndEndsAtTheTotalBeforeCompletion) {
  // One MiB in chunks of 64 KiB makes 16 chunks with a 5 ms delay each. That spreads the transfer
  // over several deliveries, which the check for at least three progress calls relies on.
  std::string body = pattern(1 << 20);
  server_.route("/file", {.body = body, .chunkBytes = 64 * 1024, .chunkDelaySeconds = 0.005});
  auto request = service_.start(WebRequestOptions::get(server_.url("/file")));
  std::vector<std::uint64_t> seen;
  bool completedAfterLastProgress = false;
  // The total is known from the first progress call on. Even the last call, with all bytes
  // received, comes while the request is not yet done.
  request->setOnProgress([&](const WebRequest& r) {
    EXPECT_EQ(r.totalBytes(), body.size());
    EXPECT_FALSE(r.isDone());
    seen.push_back(r.bytesReceived());
  });
  request->setOnComplete([&](WebRequest& r) {
    // The check for an empty list must come first, because back() on an empty vector is undefined.
    completedAfterLastProgress = !seen.empty() && seen.back() == r.bytesReceived();
  });
  ASSERT_TRUE(deliverUntil(service_, [&] { return request->isDone(); }));
  ASSERT_TRUE(request->succeeded()) << request->errorText();
  EXPECT_EQ(request->body(), body);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The sort check alone would accept equal neighbours; finding no equal pair rules out a progress
  // call that brought nothing new.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // strictly rising
  EXPECT_EQ(seen.back(), body.size());
  EXPECT_TRUE(completedAfterLastProgress);
}

TEST_F(WebRequestTest, CancellingOrDestroyingLeavesNoCallbackToRun) {
  std::string big = pattern(400000);
  server_.route("/stall", {.body = big, .stallAfter = 1000});
  server_.route("/quick", {.body = "done"});
  int callbacks = 0;

  auto stalled = service_.start(WebRequestOptions::get(server_.url("/stall")));
  stalled->setOnProgress([&](const WebRequest&) { ++callbacks; });
  stalled->setOnComplete([&](WebRequest&) { ++callbacks; });
  // Waiting for the first bytes makes sure that the cancel hits a transfer under way. Progress
  // calls may have been counted by then, so the number is noted instead of being taken as zero.
  ASSERT_TRUE(deliverUntil(service_, [&] { return stalled->bytesReceived() > 0; }));
  int beforeCancel = callbacks;
  stalled->cancel();
  // Cancelling takes effect within the call: the request is done with no delivery in between, and
  // its completion callback is not run.
  EXPECT_TRUE(stalled->isDone());
  EXPECT_EQ(stalled->error(), WebError::Cancelled);

  // A finished transfer whose result is already queued, destroyed before delivery.
  auto quick = service_.start(WebRequestOptions::get(server_.url("/quick")));
  quick->setOnComplete([&](WebRequest&) { ++callbacks; });
  ASSERT_TRUE(service_.waitForEvents(std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  quick.reset();

  server_.releaseStalls();
  // The condition is never true, so this delivers for the full 300 ms and its result is ignored.
  // Anything the released stall or the destroyed request left behind would reach a callback in
  // that time.
  deliverUntil(
      service_, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(callbacks, beforeCancel);
  EXPECT_EQ(service_.pendingCount(), 0u);
}

TEST_F(WebRequestTest, ADownloadReplacesTheFileOnlyWhenComplete) {
  std::string body = pattern(200000);
  server_.route("/ok", {.body = body});
  server_.route("/missing", {.status = 404, .body = "nope"});
  server_.route("/drop", {.body = body, .dropAfter = 50000});
  server_.route("/short", {.body = body, .announcedLength = body.size() + 100});
  server_.route("/stall", {.body = body, .stallAfter = 10000});
  auto target = dir_ / "content" / "bundle.brik";
  testing::writeFile(target, "old content");

  struct Case {
    const char* name;
    std::string path;
    WebError error;
    std::optional<std::uint64_t> expected;
  };
  // An empty last field means that no size is expected. The last case transfers all 200000 bytes
  // without a fault but asks for 200001, so the size check alone has to keep the old file in
  // place.
  std::vector<Case> failures{
      {"http status", "/missing", WebError::HttpStatus, {}},
      {"dropped", "/drop", WebError::ConnectionLost, {}},
      {"short body", "/short", WebError::ConnectionLost, {}},
      {"stalled", "/stall", WebError::Stalled, {}},
      {"wrong expected size", "/ok", WebError::SizeMismatch, body.size() + 1},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    auto options = WebRequestOptions::download(server_.url(c.path), target);
    // The short limit is set for all cases, though /stall is the route meant to run into it.
    options.stallTimeoutSeconds = 0.3;
    options.expectedBytes = c.expected;
    auto request = finish(options);
    EXPECT_EQ(engine::webErrorName(request->error()), engine::webErrorName(c.error))
        << request->errorText();
    EXPECT_EQ(testing::readFile(target), "old content");
    // The folder must be tidy as soon as the request is reported done, so the temporary file has
    // to be removed before that. The cancelled case below is allowed to take longer.
    EXPECT_EQ(strayFiles(target.parent_path(), "bundle.brik"), std::vector<std::string>{});
  }

  {  // Cancelled half way: the temporary file goes once the I/O thread lets go of it.
    auto request = service_.start(WebRequestOptions::download(server_.url("/stall"), target));
    ASSERT_TRUE(deliverUntil(service_, [&] { return request->bytesReceived() > 0; }));
    request.reset();
    server_.releaseStalls();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop ends when the folder is tidy or when five seconds are up, and the check after it
    // tells the two apart.
    while (!strayFiles(target.parent_path(), "bundle.brik").empty() &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(strayFiles(target.parent_path(), "bundle.brik"), std::vector<std::string>{});
    EXPECT_EQ(testing::readFile(target), "old content");
  }

  auto options = WebRequestOptions::download(server_.url("/ok"), target);
  options.expectedBytes = body.size();
  auto request = finish(options);
  EXPECT_TRUE(request->succeeded()) << request->errorText();
  // The bytes of a download go to the file and are not kept in memory as well.
  EXPECT_TRUE(request->body().empty());
  EXPECT_EQ(testing::readFile(target), body);
  EXPECT_EQ(strayFiles(target.parent_path(), "bundle.brik"), std::vector<std::string>{});
}

TEST_F(WebRequestTest, DetachedRequestsRunToTheEndWithoutAnOwner) {
  server_.route("/trace", {.body = "logged"});
  std::string seen;
  // No request object comes back, so the service keeps it alive and the pending count is the way
  // to follow it. The callback writes to a local variable, which must therefore still exist when
  // the delivery runs.
  service_.startDetached(WebRequestOptions::post(server_.url("/trace"), "message=x"),
                         [&](WebRequest& r) { seen = r.body(); });
  // This holds however fast the server answers, because the request leaves the count through a
  // delivery and none has run yet.
  EXPECT_EQ(service_.pendingCount(), 1u);
  ASSERT_TRUE(deliverUntil(service_, [&] { return service_.pendingCount() == 0; }));
  EXPECT_EQ(seen, "logged");
  EXPECT_EQ(server_.requestCount("/trace"), 1u);
}

TEST_F(WebRequestTest, AtTheEndOfARunDetachedRequestsFinishWithinTheLimitAndCallNothing) {
  server_.route("/trace", {.body = "logged", .delaySeconds = 0.2});
  server_.route("/stall", {.body = pattern(1000), .stallAfter = 10});
  bool called = false;
  service_.startDetached(WebRequestOptions::post(server_.url("/trace"), "message=x"),
                         [&](WebRequest&) { called = true; });
  // The call blocks for up to the limit and returns how many detached requests are still
  // unfinished. The route answers after 0.2 s, so the wait ends long before the 30 s and returns
  // 0. The request does reach the server, but its callback is not run.
  EXPECT_EQ(service_.finishDetached(std::chrono::seconds(30)), 0u);
  EXPECT_EQ(server_.requestCount("/trace"), 1u);
  EXPECT_FALSE(called) << "the game the request reports to has ended";

  // One that never ends is left to the service's own stop once the limit is up.
  service_.startDetached(WebRequestOptions::get(server_.url("/stall")));
  // The route sends 10 of its 1000 bytes and then stalls, so the 50 ms run out and the one open
  // request is reported.
  EXPECT_EQ(service_.finishDetached(std::chrono::milliseconds(50)), 1u);
  server_.releaseStalls();
}

TEST_F(WebRequestTest, StoppingTheServiceEndsRequestsStillAlive) {
  server_.route("/stall", {.body = pattern(100000), .stallAfter = 100});
  std::unique_ptr<WebRequest> request;
  bool called = false;
  {
    // The service lives in this inner block while the request is declared outside it, so the
    // request outlives its service. The service's destructor has to mark the request as cancelled
    // without running its callback, and a later call on the request must not reach back to the
    // service.
    WebService shortLived;
    request = shortLived.start(WebRequestOptions::get(server_.url("/stall")));
    request->setOnComplete([&](WebRequest&) { called = true; });
    deliverUntil(shortLived, [&] { return request->bytesReceived() > 0; });
  }
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), WebError::Cancelled);
  EXPECT_FALSE(called);
  request->cancel();  // harmless once done
}

class SecureWebRequestTest : public ::testing::Test {
 protected:
  SecureWebRequestTest() : tls_(testing::makeSelfSignedCertificate(dir_.path())), server_(tls_) {
    server_.route("/secret", {.body = "over tls"});
  }
  // The order matters: the certificate is written into the folder, and the server is then built
  // from the certificate, so each member needs the one before it.
  TempDir dir_;
  testing::TlsFiles tls_;
  TestHttpServer server_;
};

TEST_F(SecureWebRequestTest, CertificatesAreVerifiedAndACaFileCanBeAdded) {
  // This service is given no CA file, so it cannot verify the self-signed certificate. The same
  // service is used again below to show that a CA file set on a single request is enough.
  WebService untrusting;
  auto refused = untrusting.start(WebRequestOptions::get(server_.url("/secret")));
  ASSERT_TRUE(deliverUntil(untrusting, [&] { return refused->isDone(); }));
  EXPECT_EQ(refused->error(), WebError::Tls) << refused->errorText();

  // Here the CA file belongs to the service, and the request itself carries no setting for it.
  WebService trusting({.caFile = tls_.certificate});
  auto accepted = trusting.start(WebRequestOptions::get(server_.url("/secret")));
  ASSERT_TRUE(deliverUntil(trusting, [&] { return accepted->isDone(); }));
  EXPECT_TRUE(accepted->succeeded()) << accepted->errorText();
  EXPECT_EQ(accepted->body(), "over tls");

  auto perRequest = WebRequestOptions::get(server_.url("/secret"));
  // The earlier refusal must leave nothing behind: the same service now accepts the same server,
  // because this request brings its own CA file.
  perRequest.caFile = tls_.certificate;
  auto alsoAccepted = untrusting.start(perRequest);
  ASSERT_TRUE(deliverUntil(untrusting, [&] { return alsoAccepted->isDone(); }));
  EXPECT_TRUE(alsoAccepted->succeeded()) << alsoAccepted->errorText();

  // Trust alone is not enough: the certificate must name the host asked for.
  auto otherName = testing::makeSelfSignedCertificate(dir_.path(), "DNS:other.example");
  TestHttpServer misnamed(otherName);
  misnamed.route("/secret", {.body = "over tls"});
  auto wrongName = WebRequestOptions::get(misnamed.url("/secret"));
  // The certificate is trusted for this request, so the wrong name is what remains to be refused.
  wrongName.caFile = otherName.certificate;
  auto mismatch = untrusting.start(wrongName);
  ASSERT_TRUE(deliverUntil(untrusting, [&] { return mismatch->isDone(); }));
  EXPECT_EQ(mismatch->error(), WebError::Tls) << mismatch->errorText();
}

TEST_F(SecureWebRequestTest, WithoutACaFileTheSystemsAuthoritiesAreTrusted) {
  // OpenSSL reads the system's authorities from the file this names.
  ::setenv("SSL_CERT_FILE", tls_.certificate.c_str(), 1);
  // The variable is set before the service exists, so it is in place whenever the authorities are
  // read.
  WebService system;
  auto request = system.start(WebRequestOptions::get(server_.url("/secret")));
  ASSERT_TRUE(deliverUntil(system, [&] { return request->isDone(); }));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(request->succeeded()) << request->errorText();
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(WebTlsAnswers, APlainHttpServerIsToldApartFromACertificateFailure) {
  engine::EngineLog::instance().setConsoleEcho(false);
  TempDir dir;
  TestHttpServer plain;
  plain.route("/f", {.body = "plain"});
  auto tls = testing::makeSelfSignedCertificate(dir.path());
  TestHttpServer secure(tls);
  secure.route("/f", {.body = "secure"});
  std::string plainAsHttps = plain.url("/f");
  // Replaces the first four characters, \"http\", and keeps the host and port, so the client
  // starts a TLS handshake with a server that speaks plain HTTP.
  plainAsHttps.replace(0, 4, "https");
  struct Case {
    std::string url;
    WebError expected;
  } cases[] = {{plainAsHttps, WebError::PlainHttpAnswer}, {secure.url("/f"), WebError::Tls}};
  WebService service;  // trusts no test certificate
  for (const Case& c : cases) {
    auto request = service.start(WebRequestOptions::get(c.url));
    ASSERT_TRUE(deliverUntil(service, [&] { return request->isDone(); })) << c.url;
    EXPECT_EQ(request->error(), c.expected) << request->errorText();
  }
}

TEST(WebHostCap, QueuedTransfersWaitWithoutTheirStallClockAndGetTheBodyOnTheIoThread) {
  engine::EngineLog::instance().setConsoleEcho(false);
  TestHttpServer server;
  server.keepConnections(true);
  // Never quiet for the stall time-out, but far longer than it in all.
  server.route("/slow", {.body = pattern(8), .chunkBytes = 1, .chunkDelaySeconds = 0.15});
  server.route("/next", {.body = "next"});
  // With one connection allowed per host, the second request has to queue until the first is
  // finished.
  WebService service({.maxConnectionsPerHost = 1});
  auto options = [&](const std::string& path) {
    auto o = WebRequestOptions::get(server.url(path));
    // The slow route sends 8 single bytes 0.15 s apart, more than 1 s in all, yet no gap reaches
    // 0.5 s. The queued request has the same limit and waits longer than that, so it would end as
    // stalled if its clock ran while it was queued.
    o.stallTimeoutSeconds = 0.5;
    return o;
  };
  auto slow = service.start(options("/slow"));
  // The hook writes this on the I/O thread and the test reads it on the main thread, so it has to
  // be atomic.
  std::atomic<bool> bodyOnIo{false};
  auto nextOptions = options("/next");
  nextOptions.onBodyOnIoThread = [&](const std::string& body) { bodyOnIo = body == "next"; };
  auto next = service.start(nextOptions);
  // The first transfer is under way before the second one is looked at.
  ASSERT_TRUE(deliverUntil(service, [&] { return slow->bytesReceived() > 0; }));
  EXPECT_FALSE(slow->waitingForConnection());
  EXPECT_TRUE(next->waitingForConnection());
  // The server's own count confirms that the queued request has not been sent, which the flag on
  // the request could not prove by itself.
  EXPECT_EQ(server.requestCount("/next"), 0u);
  // Waiting for the second request covers the first as well, since it gets the only connection
  // after the first has let go of it.
  ASSERT_TRUE(deliverUntil(service, [&] { return next->isDone(); }));
  EXPECT_TRUE(slow->succeeded()) << slow->errorText();
  EXPECT_TRUE(next->succeeded()) << next->errorText();
  // The hook has run by the time the request is reported as done.
  EXPECT_TRUE(bodyOnIo);
  slow.reset();
  next.reset();
}

}  // namespace
}  // namespace morvane
