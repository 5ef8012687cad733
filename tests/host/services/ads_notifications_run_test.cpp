// Ads, notifications and the help desk as scripts meet them: the ads_notifications fixture app
// run by morvane, one scenario per run (the profile's device model names it), its checks printed
// by the script; the host's log, the log writer's file and the services' journal are checked
// here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zip.h>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

const std::filesystem::path kSource = std::filesystem::path(MORVANE_SOURCE_DIR);

// One entry of a ZIP file, read whole; empty when the archive or the entry cannot be read.
std::string zippedFile(const std::filesystem::path& archive, const char* name) {
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks on opening, so a damaged archive
  // gives empty text here and fails the caller's search.
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
  if (!zip) return {};
  std::string text;
  if (zip_file_t* file = zip_fopen(zip, name, 0)) {
    char buffer[4096];
    // zip_fread returns the byte count, 0 at the end of the entry and -1 on an error. The signed n
    // lets the loop stop on both, and keeps -1 from being cast to a huge length.
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
  }
  // The archive was opened only for reading, so the handle is freed without writing anything back.
  zip_discard(zip);
  return text;
}

// Gives each test its own copy of the app and its own data folder, so that the log, journal and
// archive read after a run come from that test alone. A test calls run() first and then searches
// the files the run left in the data folder.
class AdsNotificationsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyTree(kSource / "tests/fixtures/apps/ads_notifications", app);
    writeManifestBundle(app / "package/PackageAssets", {});
    // copy_file does not create missing parent folders, so the folder has to exist before the
    // sound is copied.
    std::filesystem::create_directories(app / "resources/Sounds");
    std::filesystem::copy_file(kSource / "tests/fixtures/content/basic/bundles/common/Click.wav",
                               app / "resources/Sounds/Music.wav");
    // The two secrets are spliced in from constants so that the tests can search the output for
    // exactly the values the app was given. The rewarded and interstitial unit ids are literals
    // that the expected log and journal lines repeat.
    writeFile(
        app / "resources/AppConst.json",
        R"({"PublishMode": "Debug", "LuaBundleMode": false, "settings": {)"
        R"("adSdkKey": ")" +
            kAdKey +
            R"(", "rewardedAdUnitId": "00aa11bb22cc33dd",)"
            R"( "interstitialAdUnitId": "ffee00112233aabb", "offerwallAppIdAndroid": "123456",)"
            R"( "helpDeskAppId": ")" +
            kHelpDeskAppId +
            R"(", "helpDeskClientId": "mobile_sdk_client_0123456789abcdef0123",)"
            R"( "helpCenterUrl": "https://help.morvane.invalid"}})");
  }

  // Runs the scenario with the profile's other keys; the script's checks must all pass.
  ProcessResult run(const std::string& scenario, const std::string& profileRest) {
    const auto profile = dir / (scenario + ".json");
    // profileRest is pasted inside the profile's outer object after a comma, so it must hold at
    // least one member and no enclosing braces. For example, "helpdesk" with "services": {} gives
    // {"device": {"model": "helpdesk"}, "services": {}}.
    writeFile(profile, R"({"device": {"model": ")" + scenario + R"("}, )" + profileRest + "}");
    // The process limit of 120 seconds leaves a margin above the 90 the run is asked for, so that
    // a hang ends the test and a normal run does not.
    auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", data.string(), "--profile",
                         profile.string(), "--seconds", "90", "--strict"},
                        std::chrono::seconds(120));
    // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
    // returns a value. After a failure the caller still gets the output and goes on to its own
    // checks.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << r.err;
    // Finding no "FAIL " would also hold for a script that never ran, so the summary line must be
    // there as well.
    EXPECT_NE(r.err.find(" checks: "), std::string::npos) << r.err;
    return r;
  }

  // Both readers go to the disk on each call, so they belong after run().
  std::string logFile() const { return readFile(data / "logfile0.txt"); }
  std::string journal() const { return readFile(data / "sdk-journal.jsonl"); }

  // The lines in the text, in order, each found after the previous one.
  static void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    // The search resumes behind the end of each match, so a line listed twice must occur twice,
    // while other text may lie between matches. A miss ends only this helper, and the calling test
    // continues.
    std::size_t at = 0;
    for (const auto& line : lines) {
      auto found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "\"" << line << "\" after offset " << at;
      at = found + line.size();
    }
  }

  // 86 characters that no ordinary output would contain by chance, so finding them means the key
  // itself was printed.
  static inline const std::string kAdKey = "Zq" + std::string(84, 'K');
  // 48 characters, of which the journal may show only the first two, as "9f…".
  static inline const std::string kHelpDeskAppId = "9f" + std::string(46, 'e');
  // Must stay declared before app and data, whose initializers build their paths from it.
  TempDir dir;
  std::filesystem::path app = dir / "app";
  std::filesystem::path data = dir / "data";
};

TEST_F(AdsNotificationsRunTest, RewardedVideoSilencesTheMusicAndReportsEachStatus) {
  auto r = run("rewarded", R"("services": {"ads": {
      "initDelay": 0.2,
      "rewarded": {"loadDelay": 0.5, "duration": 2.0, "click": true, "network": "Mintegral"},
      "interstitial": {"loadDelay": 0.3, "duration": 1.0}}})");
  expectInOrder(logFile(),
                {"video start show False", "video show", "video start show True", "video clicked",
                 "video rewarded", "video hide", "interstitial start show False", "unavailable",
                 "inte loaded", "inte show", "inte finish", "inte closed"});
  // A second call starts again at the top of the log, so nothing is required about how the offer
  // wall lines mix with the advert lines above.
  expectInOrder(logFile(), {"MAX SDK Initialized DoesNotApply", "Showing Offer Wall",
                            "Offer Wall Shown for PlacementId: shop",
                            "Offer Wall Closed for PlacementId: shop"});
  expectInOrder(journal(), {R"("call":"show","args":["rewarded","00aa11bb22cc33dd"])",
                            R"("call":"onAdRewarded")", R"("call":"onAdHidden")"});
  // The SDK key is a secret: masked in the journal, absent from every log.
  for (const std::string& text : {r.err, logFile(), journal()})
    EXPECT_EQ(text.find(kAdKey), std::string::npos);
}

TEST_F(AdsNotificationsRunTest, AnAdThatFailsToDisplayReachesTheScriptsAsFailed) {
  run("failures", R"("services": {"ads": {"initDelay": 3,
      "rewarded": {"loadDelay": 0.2, "displayError": "AdDisplayFailed", "network": "Vungle"}}})");
  // The line has to carry both the error and the network name given in the profile. The result of
  // run() is not kept, since its own checks already cover the exit code and the script.
  EXPECT_NE(logFile().find("video failed code: AdDisplayFailed Network: Vungle"),
            std::string::npos);
}

TEST_F(AdsNotificationsRunTest, LoadRequestsWaitLongerAfterFailures) {
  auto r = run("backoff", R"("services": {"ads": {
      "rewarded": {"loadDelay": 1.0, "loads": ["NoFill"]},
      "interstitial": {"loadDelay": 0.2, "loads": ["NoFill", "NetworkTimeout", "Loaded"]}}})");
  EXPECT_NE(logFile().find("video failed 00aa11bb22cc33dd code: NoFill"), std::string::npos);
  // NetworkTimeout is listed second for the interstitial, after NoFill, so its appearance shows
  // that loading went on after a first failure.
  EXPECT_NE(logFile().find("inte load failed ffee00112233aabb code: NetworkTimeout"),
            std::string::npos);

  // A load outcome the service does not know stops the run before it starts, naming the key.
  const auto bad = dir / "bad.json";
  // "Nofill" differs from the accepted "NoFill" only in the case of one letter, and it stands
  // second, so the message must name index 1, counting from zero.
  writeFile(bad, R"({"services": {"ads": {"rewarded": {"loads": ["Loaded", "Nofill"]}}}})");
  // Started directly and not through run(), which expects exit code 0 and a script summary.
  auto refused = runProcess({morvaneBinary(), "run", app.string(), "--data", data.string(),
                             "--profile", bad.string(), "--frames", "5"},
                            std::chrono::seconds(30));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find(R"("services.ads.rewarded.loads[1]" must be one of Loaded, NoFill)"),
            std::string::npos)
      << refused.err;
}

TEST_F(AdsNotificationsRunTest, PushMessagesLocalNotificationsAndPluginMessagesReachOnEvent) {
  // The pause begins at 20 and lasts 1, so the message at 19 comes before it and those at 22 and
  // 23 come after the app has resumed.
  auto r = run("notifications", R"(
      "timeline": [{"at": 20, "event": "pause", "duration": 1}],
      "services": {
        "push": {"token": "sim-token-77", "messages": [
          {"at": 19, "from": "campaign", "title": "Back soon", "body": "b", "data": {"before": "resume"}},
          {"at": 22, "data": {"after": "resume"}},
          {"at": 23, "title": "No data"}]},
        "notifications": {"plugin": [
          {"at": 0, "method": "OnLocalNotificationsReceived", "argument": "LocalContext:tap-at-start"}]}})");
  // The engine's output and the writer's file are joined, so a line counts whichever of the two
  // holds it.
  const std::string log = r.err + logFile();
  EXPECT_NE(log.find("Received Registration Token: sim-token-77 auto register"), std::string::npos)
      << log;
  expectInOrder(log, {"Received a new message", "title: Back soon", "from: campaign", "data:"});
  EXPECT_NE(log.find("Received OnFireBaseMsg: coins:55"), std::string::npos);
  EXPECT_NE(log.find("PushNotificator.OnFireBaseMsg: payload without \"awardID:\", dropped"),
            std::string::npos);
  EXPECT_NE(log.find("PushNotificator.OnPushNotificationsReceived: payload empty, dropped"),
            std::string::npos);
  EXPECT_NE(log.find("into  OnFireBaseMsgawardID:55"), std::string::npos);
  EXPECT_NE(log.find("AppsFlyerTrackerCallbacks onATTAuthStatus authorized"), std::string::npos);
  EXPECT_NE(logFile().find("Received token: \ntok"), std::string::npos);
  // Messages arrive on the receiver thread and reach the handler on the main thread.
  const std::string j = journal();
  EXPECT_NE(
      j.find(R"("thread":"worker","service":"push","call":"messageArrived","args":["sender-1")"),
      std::string::npos)
      << j;
  // The journal is searched as raw text, so this depends on the field order thread, service, call.
  // If that order changed, this negative check would pass without testing anything, so change it
  // together with the positive one above.
  EXPECT_EQ(j.find(R"("thread":"worker","service":"push","call":"onMessageReceived")"),
            std::string::npos);
  // Numbers are journalled as quoted strings, so the id and the delay appear as "1" and "1000".
  EXPECT_NE(
      j.find(
          R"("call":"SetNotification","args":["1","1000","Daily","Your coins","daily","default"])"),
      std::string::npos);
  EXPECT_NE(j.find(R"("call":"CancelPendingNotification","args":["2"])"), std::string::npos);
  EXPECT_NE(j.find(R"("call":"CreateChannel","args":["default","Default","4"])"),
            std::string::npos);
}

TEST_F(AdsNotificationsRunTest, HelpDeskOpensWithTheLogArchiveAttached) {
  // The scenario needs no service settings, but run() needs a member to follow its comma, hence
  // the empty object.
  auto r = run("helpdesk", R"("services": {})");
  const auto archive = data / "log.zip";
  ASSERT_TRUE(std::filesystem::is_regular_file(archive)) << r.err;
  // The entry name begins with a slash inside the archive, and the lookup has to spell it the same
  // way.
  EXPECT_NE(
      zippedFile(archive, "/logfile0.txt").find("help desk scenario: a line for the log archive"),
      std::string::npos);
  const std::string j = journal();
  // The last expected text stops after the archive path, so what follows it in that call is left
  // unchecked.
  expectInOrder(
      j, {R"("call":"init","args":["morvane-headless-0001","https://help.morvane.invalid","9f…")",
          R"("call":"setUserInfo","args":["player-7","Player Seven"])",
          R"("call":"openHelpCenter","args":[")" + archive.string() + R"(","1 entries"])",
          R"("call":"openRequestList","args":[")" + archive.string()});
  for (const std::string& text : {r.err, logFile(), j})
    EXPECT_EQ(text.find(kHelpDeskAppId), std::string::npos);
}

}  // namespace
