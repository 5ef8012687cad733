/*
 * Runs the launch-time services inside the test process, on a simulated runtime, and checks them
 * through the service journal, the captured log and the state of their singletons. A typical test
 * calls start() with a JSON description of how the outside services behave, fills HostSettings,
 * starts one service and then steps frames. Each frame is 0.1 s of game time, so a delay of 0.3
 * has not run out after two frames and has after four. Settings must be in place before a service
 * starts, because they are read at that moment. The singletons outlive a test, so TearDown clears
 * what the tests leave in them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "sdk/services/services.h"
#include "src/app/startup_scene.h"
#include "src/frame/host_settings.h"
#include "src/services/attribution_tracker_callbacks.h"
#include "src/services/dt_offer_wall.h"
#include "src/services/facebook_util.h"
#include "src/services/inte_ad_manager.h"
#include "src/services/zendesk_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

// The start-up scene on a runtime at ten frames a second, with the services of a profile.
class LaunchServicesTest : public ::testing::Test {
 protected:
  // The order matters: the services are started on the runtime, and the scene is built once both
  // exist. servicesJson is pasted in as the value of "services", so it must be a complete JSON
  // value such as {}.
  void start(const std::string& servicesJson = "{}") {
    engine::RuntimeOptions options;
    options.fps = 10;
    options.profile =
        engine::DeviceProfile::parse(
            R"({"device": {"uniqueIdentifier": "dev-42"}, "services": )" + servicesJson + "}",
            "test-profile")
            .value();
    runtime = std::make_unique<engine::Runtime>(std::move(options));
    services = sdk::Services::start(*runtime).value();
    buildStartupScene(*runtime);
  }
  // The singletons are cleared while the services and the runtime still exist, and the services go
  // before the runtime they were started on. Resetting an empty pointer does nothing, so this also
  // suits a test that never called start().
  void TearDown() override {
    InteAdManager::ReleaseInstance();
    FacebookUtil::Instance().RegisterRcvListener(nullptr);
    FacebookUtil::Instance().conversionData.clear();
    HostSettings::Instance().reset();
    services.reset();
    runtime.reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  // Valid only after start(), since it goes through the services pointer.
  sdk::Journal& journal() { return services->journal(); }

  // Declared first and so destroyed last, which keeps the capture in place for the whole life of
  // the runtime and the services.
  testing::LogCapture log;
  std::unique_ptr<engine::Runtime> runtime;
  std::unique_ptr<sdk::Services> services;
};

// Launch's attribution step, as the game manager runs it.
void startAttribution(engine::Runtime& runtime, sdk::Services& services) {
  // The start-up scene supplies this object, so start() has to come first. A failed ASSERT here
  // returns from this helper only, and the calling test carries on.
  auto* object = runtime.scene().find(AttributionTrackerCallbacks::ObjectName);
  ASSERT_NE(object, nullptr);
  auto* callbacks = object->getComponent<AttributionTrackerCallbacks>();
  ASSERT_NE(callbacks, nullptr);
  // Added before the SDK starts, so that data arriving with a delay of 0 already finds its
  // listener.
  callbacks->addConversionDataListener(
      [](const std::string& data) { FacebookUtil::Instance().RcvConversionData(data); });
  auto& attribution = services.attribution();
  attribution.setCustomerUserId(attribution.getDeviceId());
  auto& settings = HostSettings::Instance();
  attribution.initSdk(settings.get("attributionDevKey"), settings.get("attributionAppId"),
                      callbacks->sdkCallbacks());
  attribution.startSdk();
}

TEST_F(LaunchServicesTest, StartupSceneCarriesTheKeptAttributionReceiver) {
  start();
  // The name is spelled out and not taken from ObjectName, so renaming the object fails here.
  auto* object = runtime->scene().find("AppsFlyerTrackerCallbacks");
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->keptAcrossLoads());
  EXPECT_NE(object->getComponent<AttributionTrackerCallbacks>(), nullptr);
}

TEST_F(LaunchServicesTest, ConversionDataBeforeAnyReceiverIsOnlyStored) {
  start(R"({"attribution": {"conversionData": {"campaign": "spring"}, "delay": 0.3}})");
  HostSettings::Instance().set("attributionDevKey", "Zq8rT5vW2xY7aB4cD1eF6g");
  startAttribution(*runtime, *services);
  // 0.2 s of game time, still short of the 0.3 s delay. The next two frames bring it to 0.4 s.
  frames(2);
  EXPECT_EQ(FacebookUtil::Instance().GetConversionData(), "");
  frames(2);
  // An object in the profile arrives as compact JSON text, without the spaces it was written with.
  EXPECT_EQ(FacebookUtil::Instance().GetConversionData(), R"({"campaign":"spring"})");

  auto setId = journal().find("attribution", "setCustomerUserId");
  ASSERT_FALSE(setId.args.empty());
  EXPECT_EQ(setId.args[0], services->attribution().getDeviceId());
  // The key is cut to its first two characters and an ellipsis. The test sets no attributionAppId,
  // so the zeros are what the settings give without one.
  EXPECT_EQ(journal().find("attribution", "initSdk").args,
            (std::vector<std::string>{"Zq…", "0000000000", "AppsFlyerTrackerCallbacks"}));
}

TEST_F(LaunchServicesTest, ConversionDataGoesToTheRegisteredReceiver) {
  start(R"({"attribution": {"conversionData": "raw-data", "delay": 0}})");
  std::vector<std::pair<std::string, std::string>> got;
  // The lambda refers to a local vector, while FacebookUtil lives on after the test. TearDown
  // replaces the listener before another test can trigger it.
  FacebookUtil::Instance().RegisterRcvListener(
      [&](const std::string& event, const FacebookUtil::Payload& payload) {
        // The attribution data travels as text, not as a table.
        got.emplace_back(event, payload.is_string() ? payload.get<std::string>() : payload.dump());
      });
  startAttribution(*runtime, *services);
  frames(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"conversion", "raw-data"}));
  // The data is stored even when a receiver has taken it.
  EXPECT_EQ(FacebookUtil::Instance().GetConversionData(), "raw-data");
}

TEST_F(LaunchServicesTest, ConversionDataAfterTheReceiverObjectIsGoneIsDropped) {
  start(R"({"attribution": {"conversionData": "late", "delay": 0.2}})");
  startAttribution(*runtime, *services);
  // Destroyed before the 0.2 s delay has run out, so the data arrives when its receiver is already
  // gone.
  runtime->scene().find(AttributionTrackerCallbacks::ObjectName)->destroy();
  frames(4);
  EXPECT_EQ(FacebookUtil::Instance().GetConversionData(), "");
  // The service did deliver its data once, so the empty result above comes from the receiving side
  // and not from a callback that never fired.
  EXPECT_EQ(journal().count("attribution", "onConversionDataSuccess"), 1u);
}

TEST_F(LaunchServicesTest, ConversionFailureIsLoggedAsAWarning) {
  start(R"({"attribution": {"conversionFailure": "timeout", "delay": 0}})");
  startAttribution(*runtime, *services);
  frames(2);
  auto warnings = log.messages(engine::LogLevel::Warning);
  // The whole list is compared, so any further warning fails the test as well.
  EXPECT_EQ(warnings,
            std::vector<std::string>{"AppsFlyerTrackerCallbacks onConversionDataFail timeout"});
  EXPECT_EQ(FacebookUtil::Instance().GetConversionData(), "");
}

TEST_F(LaunchServicesTest, HelpDeskStartsOnceWithTheDeviceAndMaskedIds) {
  start();
  HostSettings::Instance().set("helpDeskAppId", "a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6");
  HostSettings::Instance().set("helpDeskClientId", "mobile_sdk_client_5f3e2d1c0b9a8f7e6d5c");
  ZendeskManager::init();
  // The second call must change nothing, which the count of one journalled init confirms.
  ZendeskManager::init();
  auto* object = runtime->scene().find(ZendeskManager::ObjectName);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->keptAcrossLoads());
  EXPECT_EQ(ZendeskManager::Instance(), object->getComponent<ZendeskManager>());
  EXPECT_EQ(journal().count("helpDesk", "init"), 1u);
  // In order: the device id from the profile, the help centre address, which this test does not
  // set, and the two ids cut to two characters.
  EXPECT_EQ(journal().find("helpDesk", "init").args,
            (std::vector<std::string>{"dev-42", "https://help.morvane.invalid", "a1…", "mo…"}));
  // This piece comes from the middle of the client id, so it also catches an id that is only
  // partly masked.
  EXPECT_EQ(journal().jsonLines().find("5f3e2d1c"), std::string::npos);
}

TEST_F(LaunchServicesTest, AdManagerKeysAndStartsTheServiceThenRequestsARewardedVideo) {
  start(R"({"ads": {"initDelay": 0.2, "consentDialogState": "DoesNotApply"}})");
  HostSettings::Instance().set("adSdkKey", "Xy" + std::string(84, 'k'));
  HostSettings::Instance().set("rewardedAdUnitId", "0123456789abcdef");
  // The first call creates the manager and starts the ad service, so both settings had to be set
  // above. Later calls return the same object.
  auto& ads = InteAdManager::getInstance();
  EXPECT_EQ(&InteAdManager::getInstance(), &ads);
  EXPECT_EQ(ads.InitializedState(), -1);
  EXPECT_EQ(journal().find("ads", "setSdkKey").args, std::vector<std::string>{"Xy…"});
  EXPECT_EQ(journal().count("ads", "initializeSdk"), 1u);
  // Nothing may be requested while the service is still starting. Three frames later, at 0.3 s,
  // the 0.2 s start delay is over and the rewarded video is requested without further prompting.
  EXPECT_EQ(journal().count("ads", "loadRewardedAd"), 0u);
  frames(3);
  EXPECT_EQ(ads.InitializedState(), 1);
  EXPECT_TRUE(log.contains("MAX SDK Initialized DoesNotApply"));
  EXPECT_EQ(journal().find("ads", "loadRewardedAd").args,
            std::vector<std::string>{"0123456789abcdef"});
  EXPECT_EQ(journal().count("ads", "loadInterstitial"), 0u);

  ads.OnApplicationPause(true);
  ads.OnApplicationPause(false);
  auto pauses = journal().entries("ads");
  // Guards the index below: with fewer than two entries, the unsigned size() - 2 would wrap round
  // to a huge number.
  ASSERT_GE(pauses.size(), 2u);
  EXPECT_EQ(pauses[pauses.size() - 2].args, std::vector<std::string>{"true"});
  EXPECT_EQ(pauses.back().args, std::vector<std::string>{"false"});
}

TEST_F(LaunchServicesTest, ConsentRequiredGivesStateZeroUntilTheScriptsGiveIt) {
  start(R"({"ads": {"consentDialogState": "Applies"}})");
  auto& ads = InteAdManager::getInstance();
  frames(2);
  // The state is -1 before the service has started, 0 while consent is still needed and 1 when
  // ready. Giving consent moves it from 0 to 1 and passes the answer on to the service.
  EXPECT_EQ(ads.InitializedState(), 0);
  ads.ConsentInitialize(true);
  EXPECT_EQ(ads.InitializedState(), 1);
  EXPECT_EQ(journal().find("ads", "setHasUserConsent").args, std::vector<std::string>{"true"});
}

// Load requests wait 2^loadTimes seconds of game time after the previous one; the exponent
// climbs to 3 and stays there.
TEST_F(LaunchServicesTest, LoadRequestsBackOff) {
  // The steps below add up to 203 frames, or 20.3 s, so the service never finishes starting and
  // the counted requests come from PrepareIntes alone.
  start(R"({"ads": {"initDelay": 1000}})");
  auto& ads = InteAdManager::getInstance();
  auto requests = [&] { return journal().count("ads", "loadInterstitial"); };
  struct Step {
    int framesBefore;  // 0.1 s of game time each
    std::size_t requestsAfter;
  };
  // t=0 passes (the stamp starts at -100); then 3.9 s is too soon, 4.1 s passes; 7.9 s after
  // that is too soon, 8.1 s passes, and so does the next 8.1 s.
  const Step steps[] = {{0, 1}, {39, 1}, {2, 2}, {79, 2}, {2, 3}, {81, 4}};
  for (auto& step : steps) {
    frames(step.framesBefore);
    // A refused call must not restart the wait. The call at 3.9 s is refused, yet the one at 4.1 s
    // passes, because the time is still measured from the request at 0.
    ads.PrepareIntes();
    EXPECT_EQ(requests(), step.requestsAfter) << "at game time " << runtime->time().time;
  }
  // The waits seen were 2^2 = 4 s and then 2^3 = 8 s twice, so the exponent has stopped at 3.
  EXPECT_EQ(ads.loadInteTimes, 3);
  EXPECT_EQ(ads.loadTimes, 1);  // the video's back-off is its own
}

TEST_F(LaunchServicesTest, OfferwallStartsVerboseWithTheAndroidIdAndLogsItsEvents) {
  start(R"({"offerwall": {"showDuration": 0.1}})");
  HostSettings::Instance().set("offerwallAppIdAndroid", "246810");
  DTOfferWall::Init();
  // Taken before the wall is shown, so the three entries all belong to Init. The log level and the
  // listener must be set before start, or early events could be missed.
  auto calls = journal().entries("offerwall");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, "setLogLevel");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"Verbose"});
  EXPECT_EQ(calls[1].call, "setListener");
  EXPECT_EQ(calls[2].call, "start");
  EXPECT_EQ(calls[2].args, std::vector<std::string>{"246810"});
  DTOfferWall::ShowOfferwall("shop");
  frames(3);
  auto lines = log.messages(engine::LogLevel::Log);
  std::vector<std::string> wall;
  // Keeps only the wall's own lines. Comparing the whole filtered list then checks their order and
  // that there are no extra ones.
  for (auto& l : lines)
    if (l.find("Offer Wall") != std::string::npos) wall.push_back(l);
  EXPECT_EQ(wall, (std::vector<std::string>{"Showing Offer Wall",
                                            "Offer Wall Shown for PlacementId: shop",
                                            "Offer Wall Closed for PlacementId: shop"}));
}

TEST_F(LaunchServicesTest, OfferwallFailureLineKeepsItsText) {
  start(R"({"offerwall": {"showError": "NoFill"}})");
  DTOfferWall::Init();
  DTOfferWall::ShowOfferwall("shop");
  frames(2);
  EXPECT_TRUE(log.contains("Offer Wall Failed To Show for PlacementId: shopwith Error: NoFill"));
}

TEST_F(LaunchServicesTest, TheJournalFileHasNoSecretInTheClear) {
  start(R"({"attribution": {"delay": 0}})");
  HostSettings::Instance().set("attributionDevKey", "Zq8rT5vW2xY7aB4cD1eF6g");
  HostSettings::Instance().set("adSdkKey", "Mk" + std::string(84, 'q'));
  startAttribution(*runtime, *services);
  InteAdManager::getInstance();
  ZendeskManager::init();
  frames(2);
  testing::TempDir dir;
  const auto file = dir / sdk::Services::kJournalFile;
  std::string error;
  ASSERT_TRUE(services->writeJournal(file, &error)) << error;
  const auto text = testing::readFile(file);
  // The searches below would also succeed on an empty file, so this first proves that calls were
  // written to it.
  EXPECT_NE(text.find(R"("service":"attribution","call":"onConversionDataSuccess")"),
            std::string::npos);
  // Six characters are enough to find the key and more than the two that masking leaves visible.
  // Four q's do the same for the tail of the ad key.
  EXPECT_EQ(text.find("Zq8rT5"), std::string::npos);
  EXPECT_EQ(text.find("qqqq"), std::string::npos);
  EXPECT_EQ(text.find(HostSettings::Instance().get("helpDeskAppId")), std::string::npos);
}

TEST_F(LaunchServicesTest, WithoutServicesTheEntryPointsLogAnError) {
  engine::RuntimeOptions options;
  // Built by hand because start() would also set up the services, whose absence is the case under
  // test.
  runtime = std::make_unique<engine::Runtime>(std::move(options));
  InteAdManager::getInstance();
  DTOfferWall::Init();
  ZendeskManager::init();
  auto errors = log.messages(engine::LogLevel::Error);
  // One error for each of the three entry points, and a guard for the index below.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "InteAdManager: the outside services are not set up");
}

}  // namespace
}  // namespace morvane
