// Facebook, sharing and the device helpers as scripts meet them: the social_device fixture app
// run by morvane, one scenario per run (the profile's device model names it), its checks printed
// by the script. Graph requests go over real HTTP to a loopback server answering with the Graph
// stand-in, or with broken answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "sdk/services/graph_stand_in.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

using namespace morvane::testing;

namespace {

const std::filesystem::path kSocialFixture =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/social_device";

// Distinctive enough that finding it anywhere is a leak.
const std::string kToken = "EAAGm0PX4ZCpsBAKZ7kLeakCheckToken0123456789";

class SocialRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyTree(kSocialFixture, app);
    writeManifestBundle(app / "package/PackageAssets", {});
    settings("{}");
  }

  void settings(const std::string& json) {
    writeFile(app / "resources/AppConst.json",
              R"({"PublishMode": "Debug", "LuaBundleMode": false, "settings": )" + json + "}");
  }

  void graphAt(const TestHttpServer& server, const std::string& timeout = "20") {
    settings(R"({"graphHost": "http://127.0.0.1:)" + std::to_string(server.port()) +
             R"(", "graphTimeout": ")" + timeout + R"("})");
  }

  // Runs the scenario with the profile's services object; the script's checks must all pass.
  ProcessResult run(const std::string& scenario, const std::string& services,
                    const std::string& device = "") {
    const auto profile = dir / (scenario + ".json");
    writeFile(profile, R"({"device": {"model": ")" + scenario + R"(")" + device +
                           R"(}, "services": )" + services + "}");
    auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", data.string(), "--profile",
                         profile.string(), "--seconds", "60", "--strict"},
                        std::chrono::seconds(90));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("social checks: "), std::string::npos) << r.err;
    return r;
  }

  std::string logFile() const { return readFile(data / "logfile0.txt"); }
  std::string journal() const { return readFile(data / "sdk-journal.jsonl"); }

  void expectNoToken(const ProcessResult& r) {
    for (const std::string& text : {r.err, r.out, logFile(), journal()})
      EXPECT_EQ(text.find(kToken), std::string::npos) << text;
  }

  TempDir dir;
  std::filesystem::path app = dir / "app";
  std::filesystem::path data = dir / "data";
};

std::string facebookProfile(const std::string& extra = "") {
  return R"({"facebook": {"token": ")" + kToken + R"(", "userId": "10000000000042")" + extra + "}}";
}

HttpRoute graphRoute(const morvane::sdk::GraphStandIn::Answer& answer) {
  return {.status = answer.status, .body = answer.body, .contentType = "application/json"};
}

TEST_F(SocialRunTest, LoginProfileFriendsAndPaymentsAgainstTheLoopbackGraph) {
  morvane::sdk::GraphStandIn graph(kToken);
  graph.setPlayer(
      {{"id", "10000000000042"}, {"name", "Ada Player"}, {"email", "ada@example.test"}});
  for (int i = 0; i < 120; ++i)
    graph.addFriend(std::to_string(30000000000000LL + i), "Friend " + std::to_string(i));
  graph.addProduct({{"product_id", "gems.100"}, {"price", "0.99"}});
  graph.addProduct({{"product_id", "gems.250"}, {"price", "1.99"}});
  graph.addPurchase("ptok-1", "gems.100");
  TestHttpServer server;
  for (const char* path :
       {"/me", "/me/friends", "/app/products", "/app/purchases", "/ptok-1/consume"})
    server.route(path, [&graph](const RecordedRequest& r) {
      return graphRoute(graph.answer(r.method, r.path, r.query));
    });
  graphAt(server);
  auto r = run("graph", facebookProfile());
  // Two listings of three pages each, the later pages with the cursor.
  EXPECT_EQ(server.requestCount("/me/friends"), 6u);
  EXPECT_EQ(graph.consumed(), std::vector<std::string>{"ptok-1"});
  EXPECT_NE(logFile().find("FB HandleResultSuccess||"), std::string::npos);
  EXPECT_NE(logFile().find("FB OnProfileCallback||"), std::string::npos);
  // The token went to Graph, but never to a log line or the journal.
  EXPECT_NE(
      journal().find(
          R"("service":"graph","call":"GET","args":["/me?fields=name,email&access_token=EA…"]})"),
      std::string::npos)
      << journal();
  expectNoToken(r);
}

TEST_F(SocialRunTest, BrokenGraphAnswersBecomeErrorStatuses) {
  TestHttpServer server;
  server.route("/me", {.body = "<html>maintenance</html>", .contentType = "text/html"});
  server.route("/me/friends",
               {.status = 400,
                .body = R"({"error": {"message": "Rate limit for )" + kToken + R"(", "code": 4}})",
                .contentType = "application/json"});
  server.route("/app/products", {.body = R"({"data": [])", .stallAfter = 3});
  server.route("/app/purchases", {.status = 500, .body = "oops"});
  graphAt(server, "1");
  auto r = run("graphfaults", facebookProfile());
  // The Graph error text carried the token back: masked in the log like everywhere else.
  EXPECT_NE(logFile().find("Rate limit for EA…"), std::string::npos) << logFile();
  expectNoToken(r);

  // A listing whose answers are broken in each way the listing tells apart, one per call.
  std::atomic<int> call{0};
  server.route("/me/friends", [&call](const RecordedRequest&) {
    static const char* answers[] = {R"({"error": "rate limited"})", R"({"paging": {}})",
                                    R"({"data": [{"id": "1"}]})", R"({"data": []})"};
    return HttpRoute{.body = answers[std::min(call++, 3)], .contentType = "application/json"};
  });
  run("friendfaults", facebookProfile());
  EXPECT_EQ(call.load(), 4);
}

TEST_F(SocialRunTest, DialogOutcomesSharesInvitesPaymentsAndEvents) {
  auto r = run("dialogs", facebookProfile());
  const std::string j = journal();
  EXPECT_NE(
      j.find(R"("call":"logInWithReadPermissions","args":["public_profile,email,user_friends"])"),
      std::string::npos);
  EXPECT_NE(j.find(R"("call":"appRequest","args":["Join me","11,22","","Play"])"),
            std::string::npos);
  EXPECT_NE(j.find(R"("call":"appRequest","args":["Join me","","app_non_users","Play"])"),
            std::string::npos);
  EXPECT_NE(j.find(R"("call":"pay","args":["gems.100","purchaseiap","1"])"), std::string::npos);
  // Analytics only after the analytics service came up; typed parameters in key order.
  EXPECT_NE(
      j.find(
          R"x("call":"logEvent","args":["bingo_win","count=3 (long)","ratio=2.5 (double)","tag=x (string)"])x"),
      std::string::npos)
      << j;
  EXPECT_NE(
      j.find(R"x("args":["purchase","item_id=gems.100 (string)","currency=USD (string)","value=)x"),
      std::string::npos);
  EXPECT_NE(logFile().find("catched invalid analytics event name \"bad name!\""),
            std::string::npos);
  EXPECT_NE(logFile().find("FB HandleResultError||simulated login failure"), std::string::npos);
  expectNoToken(r);
}

TEST_F(SocialRunTest, DeviceHelpersAnswerFromTheProfileAndRecordEveryCall) {
  auto r = run("device",
               R"({"android": {"installedPackages": ["com.example.chat"],)"
               R"( "notificationsEnabled": false, "xdpi": 400, "ydpi": 440}})",
               R"(, "uniqueIdentifier": "social-device-77")");
  // The attached log is a real archive.
  const std::string marker = "attached log: ";
  const auto at = r.err.find(marker);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string archive =
      r.err.substr(at + marker.size(), r.err.find('\n', at) - at - marker.size());
  EXPECT_TRUE(std::filesystem::is_regular_file(archive)) << archive;
  EXPECT_GT(std::filesystem::file_size(archive), 0u);
  // Each bridge call is in the journal and the run's output.
  EXPECT_NE(journal().find(
                R"("service":"android","call":"Settings.getStatic","args":["ACTION_NO_SUCH"])"),
            std::string::npos);
  EXPECT_NE(logFile().find("android: com.corvel.deeplink.DeepLinkActivity.CallVibrate activity"),
            std::string::npos);
  EXPECT_NE(logFile().find("OpenExternalApp: fallback link \"not a link\n\" is not a web address"),
            std::string::npos);

  auto failing = run("devicefail",
                     R"({"android": {"failing": ["areNotificationsEnabled",)"
                     R"( "getLaunchIntentForPackage", "CallVibrate"], "xdpi": 0, "ydpi": 0}})",
                     R"x(, "operatingSystem": "Android OS 14 (no level)")x");
  EXPECT_NE(logFile().find("IsNotificationOn Exception:java.lang.RuntimeException: "
                           "areNotificationsEnabled failed"),
            std::string::npos);
  EXPECT_NE(logFile().find("Exception: java.lang.RuntimeException: getLaunchIntentForPackage"),
            std::string::npos);
  EXPECT_NE(logFile().find("IntPtr.Size 8"), std::string::npos);
}

}  // namespace
