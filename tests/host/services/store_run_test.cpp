// The store as scripts meet it: the store_purchases fixture app run by morvane, one scenario per
// run (the profile's device model names it), its checks printed by the script. Runs on one data
// folder follow each other as a player's sessions do: a purchase left unfinished comes again
// after a restart, and the product cache written by one run serves the next.
#include <gtest/gtest.h>

#include <string>

#include "sdk/services/web_checkout_stand_in.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

using namespace morvane::testing;

namespace {

const std::filesystem::path kStoreFixture =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/store_purchases";

const std::string kCatalogue = R"({
  "coins.pack": {"price": "1,99 €", "decimalPrice": 1.99, "currency": "EUR", "title": "Coin pack"},
  "gems": {"price": "IDR 15,000", "decimalPrice": 15000, "currency": "IDR", "title": "Gems"},
  "vip": {"price": "$4.99", "decimalPrice": 4.99, "currency": "USD", "title": "VIP",
          "freeTrial": true},
  "retired": {"available": false}
})";

class StoreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyTree(kStoreFixture, app);
    writeManifestBundle(app / "package/PackageAssets", {});
    settings("{}");
  }

  void settings(const std::string& json) {
    writeFile(app / "resources/AppConst.json",
              R"({"PublishMode": "Debug", "LuaBundleMode": false, "settings": )" + json + "}");
  }

  // Runs the scenario with the store's profile entry; the script's checks must all pass.
  ProcessResult run(const std::string& scenario, const std::string& store) {
    const auto profile = dir / (scenario + ".json");
    writeFile(profile, R"({"device": {"model": ")" + scenario + R"("}, "services": {"store": )" +
                           store + "}}");
    auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", data.string(), "--profile",
                         profile.string(), "--seconds", "60", "--strict"},
                        std::chrono::seconds(90));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("store checks: "), std::string::npos) << r.err;
    return r;
  }

  std::string logFile() const { return readFile(data / "logfile0.txt"); }

  TempDir dir;
  std::filesystem::path app = dir / "app";
  std::filesystem::path data = dir / "data";
};

TEST_F(StoreRunTest, PurchasesFromLuaAcrossRestartsAndTheProductCache) {
  run("purchase",
      R"({"connectDelayFrames": 3, "purchaseDelay": 0.1, "products": )" + kCatalogue + "}");
  // The cache kept every product the store reported, one file each, dots made underscores.
  EXPECT_NE(readFile(data / "morvane/coins_pack").find(R"("localizedPriceString":"1,99 €")"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data / "morvane/vip"));
  EXPECT_FALSE(std::filesystem::exists(data / "morvane/retired"));
  EXPECT_NE(logFile().find("IAPManager Initialize!"), std::string::npos);
  EXPECT_NE(logFile().find("StoreListener OnInitialized"), std::string::npos);
  EXPECT_NE(logFile().find("Build Product:coins.pack"), std::string::npos);

  run("restart", R"({"products": )" + kCatalogue + "}");
  EXPECT_NE(logFile().find("IAPManager: no purchase receiver registered, the purchase of "
                           "coins.pack dropped"),
            std::string::npos);

  // The store is slow to connect: the product comes from its cache file; a damaged file is left
  // out with a warning naming it.
  writeFile(data / "morvane/broken", R"({"definition": {"id": "broken", )");
  auto cached = run("cache", R"({"connectDelay": 30, "products": )" + kCatalogue + "}");
  EXPECT_NE(cached.err.find("product cache: damaged file " + (data / "morvane/broken").string() +
                            " skipped"),
            std::string::npos)
      << cached.err;
}

TEST_F(StoreRunTest, AStoreThatCannotBeReachedAndAProfileThatCannotBeRead) {
  auto r = run("unreachable",
               R"({"initFailure": "PurchasingUnavailable", "products": )" + kCatalogue + "}");
  EXPECT_NE(r.err.find("OnInitializeFailed PurchasingUnavailable"), std::string::npos) << r.err;

  // A misspelt store key stops the run before it starts, naming the key.
  const auto bad = dir / "bad.json";
  writeFile(bad, R"({"services": {"store": {"conectDelay": 1}}})");
  auto refused = runProcess({morvaneBinary(), "run", app.string(), "--data", data.string(),
                             "--profile", bad.string(), "--frames", "5"},
                            std::chrono::seconds(30));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find(R"(unknown key "services.store.conectDelay")"), std::string::npos)
      << refused.err;
}

TEST_F(StoreRunTest, WebCheckoutAgainstTheLoopbackStandIn) {
  const std::string key = "Lp0bckW3bSt0reK3y00000000000000000000000000000ab";
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer server{tls};
  morvane::sdk::WebCheckoutStandIn store(key);
  for (const char* path :
       {"/inapp/checkout", "/inapp/get_purchases_with_sign", "/inapp/consume_purchase"}) {
    server.route(path, [&store, path](const RecordedRequest& request) {
      if (request.query.find("product=cancelled_1&") != std::string::npos)
        store.setNextFailure("UserCancelled");
      auto answer = store.answer(std::string(path) + "?" + request.query);
      return HttpRoute{
          .status = answer.status, .body = answer.body, .contentType = "application/json"};
    });
  }
  settings(R"({"webStoreHost": "127.0.0.1:)" + std::to_string(server.port()) +
           R"(", "webStoreAppId": "77", "webStorePlatform": "3", "webStoreTest": "true",)"
           R"( "webStoreSigningKey": ")" +
           key + R"(", "webStoreCheckout": "fetch", "caFile": ")" + tls.certificate.string() +
           R"("})");
  auto r = run("checkout", "{}");
  EXPECT_EQ(server.requestCount("/inapp/checkout"), 2u);
  EXPECT_EQ(server.requestCount("/inapp/get_purchases_with_sign"), 1u);
  EXPECT_EQ(server.requestCount("/inapp/consume_purchase"), 1u);
  EXPECT_TRUE(store.openOrders().empty());
  // The key never reaches a log, and neither does a signed URL.
  for (const std::string& text : {r.err, logFile(), readFile(data / "sdk-journal.jsonl")}) {
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(text.find("&sign="), std::string::npos);
  }
}

}  // namespace
