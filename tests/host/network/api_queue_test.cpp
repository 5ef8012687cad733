// The HTTP API queue against the loopback HTTP server: the in-flight limit, priorities,
// duplicates, retries of network failures, time-outs and the result tables.
#include <gtest/gtest.h>

#include "tests/host/network/net_session_fixture.h"
#include "tests/support/test_http_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Combines the scripted network manager with a local server. Requests are made from Lua, and their
// results are read back as the text lines recorded by the harness.
struct ApiQueueTest : ::testing::Test, testing::NetManagerHarness {
  morvane::testing::TestHttpServer http;

  void SetUp() override {
    // These limits are static and one test lowers the first to 1, so they are set again before
    // each test.
    ApiRequestQueue::s_maxRequestCount = 3;
    ApiRequestQueue::s_maxOverheatCount = 2;
    http.route("/api/ok", {.body = "fine"});
    // This route holds its answer until releaseStalls() or the client's time-out, which keeps a
    // request in flight for as long as a test needs.
    http.route("/api/hang", {.body = std::string(64, 'h'), .stallAfter = 0});
    http.route("/api/missing", {.status = 404, .body = "gone"});
  }
  void TearDown() override { http.releaseStalls(); }

  // RequestAPI from the scripts, with the leading arguments every call shares.
  void request(const std::string& key, const std::string& rest = "") {
    // The rest holds the query parameters, headers, a tag that comes back at the end of the
    // recorded line, the priority, the number of attempts and the time-out in seconds. The empty
    // third argument is the body, which makes this a GET.
    lua.doString("net:RequestAPI('" + http.url("/api/") + "', '" + key + "', ''" +
                 (rest.empty() ? ", nil, nil, 0" : ", " + rest) + ")");
  }
  // The limit is well above the harness default of 3 seconds, which three one-second time-outs
  // would already use up.
  bool delivered(std::size_t count) {
    return frameUntil([&] { return callCount() >= count; }, 10s);
  }
};

TEST_F(ApiQueueTest, ResultTableCarriesContentStatusAndErrors) {
  http.route("/api/ok", {.body = "fine"});
  request("ok", "{a = 'x y'}, nil, 7");
  ASSERT_TRUE(delivered(1));
  EXPECT_EQ(calls()[0], "ok {content=fine,is_http=true,responseCode=200} 7");
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(http.requests()[0].method, "GET");
  EXPECT_EQ(http.requests()[0].query, "a=x%20y");
  clearCalls();

  // An HTTP error status is not retried; its body and status reach the scripts.
  request("missing", "nil, nil, 8");
  ASSERT_TRUE(delivered(1));
  const std::string result = calls()[0];
  EXPECT_EQ(result.rfind("missing {content=gone,errorcode=", 0), 0u) << result;
  // The error text carries the address too: the status is read from its own field.
  EXPECT_NE(result.find(",is_http=true,responseCode=404} 8"), std::string::npos) << result;
  EXPECT_EQ(http.requests().size(), 2u);
  clearCalls();

  // No attempt at all.
  request("ok", "nil, nil, 9, 1, 0");
  // With zero attempts the result arrives inside the call: no frame runs before this check, and
  // the server's request count stays at 2.
  EXPECT_EQ(calls(), std::vector<std::string>{
                         "ok {content=,errorcode=unknown,is_http=true,responseCode=0} 9"});
  EXPECT_EQ(http.requests().size(), 2u);
}

TEST_F(ApiQueueTest, NetworkFailuresAreRetriedThenTheLastErrorIsDelivered) {
  // Each attempt stalls past its one-second time-out: three attempts, one result.
  request("hang", "nil, nil, 5, 1, 3, 1");
  ASSERT_TRUE(delivered(1));
  const std::string result = calls()[0];
  EXPECT_EQ(result.rfind("hang {content=,errorcode=", 0), 0u) << result;
  EXPECT_EQ(http.requests().size(), 3u);
  EXPECT_EQ(net->GetRequestingCount(), 0);
  // The condition never holds, so this simply runs frames for 100 ms to catch a late second
  // result.
  frameUntil([] { return false; }, 100ms);
  EXPECT_EQ(callCount(), 1u);
}

TEST_F(ApiQueueTest, AtMostThreeInFlightAndTheFourthWaitsForASlot) {
  // The part after "?" makes the keys distinct while they still reach the same stalled route. One
  // attempt with a five-second time-out keeps the slots taken during the checks.
  for (const char* key : {"hang?1", "hang?2", "hang?3"}) request(key, "nil, nil, 0, 1, 1, 5");
  request("ok?4", "nil, nil, 4");
  EXPECT_EQ(net->GetRequestingCount(), 3);
  ASSERT_EQ(net->GetWaitCount(), 1);
  EXPECT_EQ(net->GetWaitSetting(0).APIKey(), "ok?4");
  EXPECT_EQ(net->GetRequestSetting(0).APIKey(), "hang?1");
  EXPECT_EQ(net->GetRequestSetting(3).APIKey(), "");  // out of range: a default setting
  ASSERT_TRUE(frameUntil([&] { return http.requests().size() == 3; }));
  // Gives a fourth request the chance to slip out past the limit before the count is checked
  // again.
  frameUntil([] { return false; }, 100ms);
  EXPECT_EQ(http.requests().size(), 3u);
  EXPECT_EQ(callCount(), 0u);

  http.releaseStalls();
  // A finished request frees its slot without further calls from the script, so the waiting one
  // starts by itself.
  ASSERT_TRUE(delivered(4));
  EXPECT_EQ(http.requests().size(), 4u);
  EXPECT_TRUE(hasCall("ok?4 {content=fine,is_http=true,responseCode=200} 4"));
  EXPECT_EQ(net->GetRequestingCount(), 0);
  EXPECT_EQ(net->GetWaitCount(), 0);
}

TEST_F(ApiQueueTest, WaitersRunByPriorityDuplicatesAreDroppedNegativeOnesOvertake) {
  // One slot makes the order of completion follow the order of starting.
  ApiRequestQueue::s_maxRequestCount = 1;
  request("hang?0", "nil, nil, 0, 1, 1, 5");
  // Queued as 5, 1, 3 and expected to wait as 1, 3, 5: smaller numbers run first.
  request("ok?p5", "nil, nil, 5, 5");
  request("ok?p1", "nil, nil, 1, 1");
  request("ok?p3", "nil, nil, 3, 3");
  // The same key as one waiting and as one in flight: dropped without a result.
  request("ok?p3", "nil, nil, 33, 0");
  request("hang?0", "nil, nil, 11");
  ASSERT_EQ(net->GetWaitCount(), 3);
  EXPECT_EQ(net->GetWaitSetting(0).APIKey(), "ok?p1");
  EXPECT_EQ(net->GetWaitSetting(1).APIKey(), "ok?p3");
  EXPECT_EQ(net->GetWaitSetting(2).APIKey(), "ok?p5");

  // A negative priority may go beyond the limit (1 + 2 here).
  request("ok?urgent", "nil, nil, 99, -1");
  EXPECT_EQ(net->GetRequestingCount(), 2);
  ASSERT_TRUE(delivered(1));
  EXPECT_EQ(calls()[0], "ok?urgent {content=fine,is_http=true,responseCode=200} 99");
  EXPECT_EQ(net->GetWaitCount(), 3);

  http.releaseStalls();
  // Five results for seven requests: the two duplicates leave no trace, neither here nor on the
  // server.
  ASSERT_TRUE(delivered(5));
  std::vector<std::string> order;
  for (const auto& call : calls()) order.push_back(call.substr(0, call.find(' ')));
  EXPECT_EQ(order, (std::vector<std::string>{"ok?urgent", "hang?0", "ok?p1", "ok?p3", "ok?p5"}));
  // The tag 3 and not 33 shows that the first call with a key is kept and the later one dropped,
  // even though the later one asked for a more urgent priority.
  EXPECT_EQ(calls()[3], "ok?p3 {content=fine,is_http=true,responseCode=200} 3");
  frameUntil([] { return false; }, 100ms);
  EXPECT_EQ(callCount(), 5u);
  EXPECT_EQ(http.requests().size(), 5u);
}

TEST_F(ApiQueueTest, PostsSendTheBodyAsGivenOrAsAMultipartForm) {
  // The doubled backslashes leave decimal escapes for Lua: 226, 130 and 172 are the bytes E2 82
  // AC, the euro sign in UTF-8, so the body must pass through unchanged.
  lua.doString("net:RequestAPI('" + http.url("/api/") +
               "', 'ok', 'a=1&b=\\226\\130\\172', nil, {['X-Game'] = 'bingo'}, 1)");
  ASSERT_TRUE(delivered(1));
  ASSERT_EQ(http.requests().size(), 1u);
  const auto post = http.requests()[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "a=1&b=\xE2\x82\xAC");
  // A plain body is sent without a content type unless the caller's headers give one.
  EXPECT_FALSE(post.hasHeader("Content-Type"));
  EXPECT_EQ(post.header("X-Game"), "bingo");

  // After tag 2, priority 1, 3 attempts and 5 seconds come a table of files and one form field.
  // Once these are present the request becomes multipart, and the body text 'x' is not sent as a
  // part.
  lua.doString("net:RequestAPI('" + http.url("/api/") +
               "', 'ok', 'x', nil, nil, 2, 1, 3, 5, "
               "{avatar = {name = 'avatar', fileName = 'me.png', data = 'PNG'}}, "
               "{name = 'payload', data = '{}'})");
  ASSERT_TRUE(delivered(2));
  ASSERT_EQ(http.requests().size(), 2u) << calls()[1];
  const auto form = http.requests()[1];
  EXPECT_EQ(form.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(form.parts.size(), 2u);
  EXPECT_EQ(form.parts[0].name, "avatar");
  EXPECT_EQ(form.parts[0].fileName, "me.png");
  EXPECT_EQ(form.parts[0].data, "PNG");
  EXPECT_EQ(form.parts[1].name, "payload");
  EXPECT_EQ(form.parts[1].data, "{}");
}

TEST_F(ApiQueueTest, ClearedCallsStillDeliverButFreeNoSlot) {
  request("hang?a", "nil, nil, 1, 1, 1, 5");
  ASSERT_TRUE(frameUntil([&] { return http.requests().size() == 1; }));
  // Clearing forgets the bookkeeping but does not cancel the transfer, which is still stalled on
  // the server. Both calls therefore deliver a result below, although they share a key.
  net->ClearSchedule();
  EXPECT_EQ(net->GetRequestingCount(), 0);
  // The key is no longer known: the same call starts again rather than being dropped.
  request("hang?a", "nil, nil, 2, 1, 1, 5");
  EXPECT_EQ(net->GetRequestingCount(), 1);
  ASSERT_TRUE(frameUntil([&] { return http.requests().size() == 2; }));
  http.releaseStalls();
  ASSERT_TRUE(delivered(2));
  EXPECT_EQ(calls()[0].rfind("hang?a ", 0), 0u);
  EXPECT_EQ(calls()[1].rfind("hang?a ", 0), 0u);
}

TEST(APIRequestSettingTest, BuildsTheUrlOnceWithEscapedParameters) {
  // The map sorts its keys, so a precedes b whatever the order given.
  const std::map<std::string, std::string> params{{"b", "1 2"}, {"a", "&x"}};
  // The base already has a "?", so the parameters are joined with "&"; in the next case the first
  // one is introduced by "?". Values are escaped, while the key is appended as it is.
  EXPECT_EQ(APIRequestSetting::BuildUrl("http://h/api?v=1&", "k", &params),
            "http://h/api?v=1&k&a=%26x&b=1%202");
  EXPECT_EQ(APIRequestSetting::BuildUrl("http://h/", "k", &params), "http://h/k?a=%26x&b=1%202");
  EXPECT_EQ(APIRequestSetting::BuildUrl("http://h/", "k", nullptr), "http://h/k");
  // A default setting is also what the queue returns for an index out of range, so these values
  // can reach callers.
  APIRequestSetting blank;
  EXPECT_EQ(blank._priority, 1);
  EXPECT_EQ(blank._retryTimes, 3);
  EXPECT_EQ(blank._outTime, 5);
  EXPECT_FALSE(blank.IsPost());
}

}  // namespace
}  // namespace morvane
