/*
 * Checks the simulated SDK services against a runtime that the tests step by hand, so a delay
 * given in the profile JSON turns into an exact frame number. A test builds the runtime and
 * services from a JSON snippet, installs callbacks that append to a local list, steps frames, then
 * compares the list and often the services' journal. Most callbacks must come on the thread that
 * steps the frames; the push dependency check is the exception and completes on a worker, so those
 * tests wait on a future. Services live on top of the runtime and only one registry may exist at a
 * time, which fixes the order of building and tearing down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "sdk/services/services.h"
#include "sdk/services/simulated_attribution.h"
#include "tests/support/temp_dir.h"

namespace morvane::sdk {
namespace {

using Clock = std::chrono::steady_clock;

// A runtime at ten frames a second (0.1 s of real time per frame) whose profile has the given
// services object, and the services built from it.
class ServicesTest : public ::testing::Test {
 protected:
  // The snippet is pasted into the profile text as it stands, so it must be a complete JSON value,
  // and deviceId must need no escaping. A test that calls this twice has to call TearDown() in
  // between, because a second registry is refused while the first lives.
  void start(const std::string& servicesJson, const std::string& deviceId = "device-1") {
    engine::RuntimeOptions options;
    options.fps = 10;
    options.profile =
        engine::DeviceProfile::parse(R"({"device": {"uniqueIdentifier": ")" + deviceId +
                                         R"("}, "services": )" + servicesJson + "}",
                                     "test-profile")
            .value();
    // The runtime comes first because the services are started on it by reference.
    runtime = std::make_unique<engine::Runtime>(std::move(options));
    services = Services::start(*runtime).value();
  }
  void TearDown() override {
    // The services go before the runtime they were started on. Resetting an empty pointer does
    // nothing, so a test may call TearDown() itself and let the framework call it again at the
    // end.
    services.reset();
    runtime.reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  // Reads 1 during the first step, so with 0.1 s per frame something due at 0.5 s is seen in frame
  // 5.
  std::int64_t frame() const { return runtime->time().frameCount; }
  bool onMain() const { return std::this_thread::get_id() == mainThread; }

  // Taken when the fixture is constructed, on the thread that later runs the test body and steps
  // the runtime.
  std::thread::id mainThread = std::this_thread::get_id();
  std::unique_ptr<engine::Runtime> runtime;
  std::unique_ptr<Services> services;
};

TEST_F(ServicesTest, OneRegistryAtATime) {
  start("{}");
  EXPECT_EQ(&Services::current(), services.get());
  // The refused second start must leave the first registry in place, which the next line checks.
  // Once the owner is destroyed, current() throws rather than returning a stale object.
  EXPECT_THROW(Services::start(*runtime), std::logic_error);
  EXPECT_EQ(&Services::current(), services.get());
  services.reset();
  EXPECT_THROW(Services::current(), std::logic_error);
}

// --- attribution --------------------------------------------------------------------------------

TEST_F(ServicesTest, ConversionDataReachesTheReceiverOnTheMainThreadAfterTheDelay) {
  start(R"({"attribution": {"conversionData": {"media_source": "promo"}, "delay": 0.5}})");
  auto& attribution = services->attribution();
  std::vector<std::pair<std::int64_t, std::string>> got;
  AttributionCallbacks callbacks;
  // The lambda holds references to locals of the test, so frames may be stepped only while those
  // locals live.
  callbacks.onConversionDataSuccess = [&](const std::string& data) {
    EXPECT_TRUE(onMain());
    got.emplace_back(frame(), data);
  };
  callbacks.receiverName = "Receiver";
  attribution.initSdk("K3yK3yK3yK3yK3yK3yK3yK", "1234567890", callbacks);
  attribution.startSdk();
  // The repeated start must not deliver twice: the list below ends with exactly one entry.
  attribution.startSdk();  // once per launch
  // The delay of 0.5 s is five frames. After four nothing may have come; three more reach frame 7,
  // past the due frame, so a second delivery would show as well.
  frames(4);
  EXPECT_TRUE(got.empty());
  frames(3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 5);
  EXPECT_EQ(got[0].second, R"({"media_source":"promo"})");

  auto& journal = services->journal();
  // The journal keeps only the first two characters of the key followed by an ellipsis, while the
  // app id and receiver name stay whole.
  EXPECT_EQ(journal.find("attribution", "initSdk").args,
            (std::vector<std::string>{"K3…", "1234567890", "Receiver"}));
  EXPECT_EQ(journal.find("attribution", "onConversionDataSuccess").kind, JournalEntry::Kind::Event);
  // Searches the whole journal as text, so a key written out by any other entry would be caught
  // too.
  EXPECT_EQ(journal.jsonLines().find("K3yK3y"), std::string::npos);
}

TEST_F(ServicesTest, AttributionFailureAndMissingDataFromTheProfile) {
  start(R"({"attribution": {"conversionFailure": "network down", "delay": 0}})");
  std::vector<std::string> got;
  AttributionCallbacks callbacks;
  callbacks.onConversionDataSuccess = [&](const std::string& d) { got.push_back("ok " + d); };
  callbacks.onConversionDataFail = [&](const std::string& e) { got.push_back("fail " + e); };
  services->attribution().initSdk("key-key-key", "1", callbacks);
  services->attribution().startSdk();
  frames(2);
  // With conversionFailure set, only the failure callback runs, and it gets the profile's text
  // unchanged.
  EXPECT_EQ(got, std::vector<std::string>{"fail network down"});

  // A fresh runtime and registry take the second profile. The callbacks still refer to the same
  // list, so it is emptied first.
  TearDown();
  got.clear();
  // An explicit null means no answer at all: neither the success nor the failure callback runs.
  start(R"({"attribution": {"conversionData": null, "delay": 0}})");
  services->attribution().initSdk("key-key-key", "1", callbacks);
  services->attribution().startSdk();
  frames(2);
  EXPECT_TRUE(got.empty());
}

TEST_F(ServicesTest, AttributionStartedWithoutInitDeliversNothing) {
  start(R"({"attribution": {"delay": 0}})");
  services->attribution().startSdk();
  frames(3);
  EXPECT_EQ(services->journal().count("attribution", "onConversionDataSuccess"), 0u);
  // The call itself is still journaled, although nothing follows from it.
  EXPECT_EQ(services->journal().count("attribution", "startSdk"), 1u);
}

TEST_F(ServicesTest, AttributionDeviceIdIsTheProfilesOrStablePerDevice) {
  start(R"({"attribution": {"deviceId": "given-id"}})");
  EXPECT_EQ(services->attribution().getDeviceId(), "given-id");
  // The derived id depends on the device identifier alone: the same input repeats it, another
  // input changes it. Its form is 13 digits, a hyphen and 19 digits.
  const auto a = SimulatedAttribution::deriveDeviceId("device-1");
  EXPECT_EQ(a, SimulatedAttribution::deriveDeviceId("device-1"));
  EXPECT_NE(a, SimulatedAttribution::deriveDeviceId("device-2"));
  EXPECT_TRUE(std::regex_match(a, std::regex(R"(\d{13}-\d{19})"))) << a;
  TearDown();
  // Without a deviceId in the profile the service falls back to the value derived from the
  // profile's uniqueIdentifier, here device-1 again.
  start("{}", "device-1");
  EXPECT_EQ(services->attribution().getDeviceId(), a);
}

// --- push and analytics ------------------------------------------------------------------------

struct CheckResult {
  // The thread the continuation ran on, for comparison with mainThread.
  std::thread::id thread;
  DependencyStatus status;
  // Time on the steady clock from just before the request until the continuation ran.
  double seconds;
};

// Starts the dependency check and waits (boundedly) for its continuation.
CheckResult checkAndWait(PushMessaging& push,
                         std::function<void(DependencyStatus)> more = nullptr) {
  // A promise cannot be copied but the callable in a std::function must be, hence the shared
  // pointer. It also keeps the promise alive if the continuation runs after this function has
  // given up waiting.
  auto promise = std::make_shared<std::promise<CheckResult>>();
  auto future = promise->get_future();
  const auto begin = Clock::now();
  push.checkAndFixDependenciesAsync([promise, begin, more](DependencyStatus status) {
    // Runs before the promise is fulfilled, so whatever it installs is in place and visible to the
    // test thread once the wait returns.
    if (more) more(status);
    promise->set_value({std::this_thread::get_id(), status,
                        std::chrono::duration<double>(Clock::now() - begin).count()});
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A recorded failure does not stop the test; the caller goes on with a zeroed result, whose
    // status reads as Available.
    ADD_FAILURE() << "the dependency check never completed";
    return {};
  }
  return future.get();
}

TEST_F(ServicesTest, DependencyCheckCompletesOnAWorkerAfterTheDelayWithTheProfilesStatus) {
  start(R"({"push": {"dependencyStatus": "UnavailablePermission", "checkDelay": 0.2}})");
  auto promise = std::make_shared<std::promise<CheckResult>>();
  auto future = promise->get_future();
  const auto begin = Clock::now();
  services->push().checkAndFixDependenciesAsync([promise, begin](DependencyStatus status) {
    promise->set_value({std::this_thread::get_id(), status,
                        std::chrono::duration<double>(Clock::now() - begin).count()});
  });
  // An outside wait: the frame clock keeps to the wall clock until the check is over.
  EXPECT_EQ(runtime->externalWaits(), 1);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = future.get();
  EXPECT_NE(result.thread, mainThread);
  EXPECT_EQ(result.status, DependencyStatus::UnavailablePermission);
  // Slightly under the 0.2 s asked for, to leave room for timer rounding.
  EXPECT_GE(result.seconds, 0.19);
  // The promise is fulfilled inside the continuation, so the wait may be released a moment after
  // the future is ready. This polls for up to 200 times 10 ms, about 2 s.
  for (int i = 0; i < 200 && runtime->externalWaits() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime->externalWaits(), 0);
  auto completed = services->journal().find("push", "dependencyCheckCompleted");
  EXPECT_FALSE(completed.onMainThread);
  EXPECT_EQ(completed.args, std::vector<std::string>{"UnavailablePermission"});
}

TEST_F(ServicesTest, EveryStatusNameCanBeGiven) {
  // Each name gets its own runtime and services, and the round trip through the profile must give
  // the same name back.
  for (auto name : dependencyStatusNames()) {
    SCOPED_TRACE(std::string(name));
    start(R"({"push": {"dependencyStatus": ")" + std::string(name) + R"("}})");
    auto result = checkAndWait(services->push());
    EXPECT_EQ(dependencyStatusName(result.status), name);
    TearDown();
  }
  EXPECT_EQ(static_cast<int>(DependencyStatus::Available), 0);
}

TEST_F(ServicesTest, HandlersInstalledOnTheWorkerDeliverOnTheMainThread) {
  start(R"({"push": {"token": "tok-1", "tokenDelay": 0.3, "messages": [
      {"at": 0.5, "from": "sender-1", "title": "Hi", "body": "there", "link": "app://x",
       "data": {"b": "2", "a": "1"}}]}})");
  auto& push = services->push();
  std::vector<std::string> got;
  // The handlers are installed from the worker thread, yet must be called on the main one. The
  // wait returns only after they are set, and the list is touched only from frames after that.
  checkAndWait(push, [&](DependencyStatus) {
    push.setAnalyticsCollectionEnabled(true);
    push.setMessageHandler([&](const PushMessage& m) {
      EXPECT_TRUE(onMain());
      std::string text = "message@" + std::to_string(frame()) + " " + m.from + " " +
                         m.notification->title + "/" + m.notification->body + " " + m.link;
      // The data pairs come in the order the profile lists them, b before a, and not sorted by
      // key. The journal shows the same order.
      for (auto& [k, v] : m.data) text += " " + k + ":" + v;
      got.push_back(text);
    });
    push.setTokenHandler([&](const std::string& token) {
      EXPECT_TRUE(onMain());
      got.push_back("token@" + std::to_string(frame()) + " " + token);
    });
  });
  // Installing a handler delivers nothing by itself; the first delivery needs a frame.
  EXPECT_TRUE(got.empty());
  frames(6);
  // The token is picked up in frame 1 (0.1 s) and due 0.3 s later; the message arrives at 0.5 s
  // on the receiver thread, which hands it to the next frame.
  EXPECT_EQ(got, (std::vector<std::string>{"token@4 tok-1",
                                           "message@6 sender-1 Hi/there app://x b:2 a:1"}));
  auto& journal = services->journal();
  // The journal marks the thread of each entry: the handler was set and the message arrived off
  // the main thread, while both deliveries were on it.
  EXPECT_FALSE(journal.find("push", "setTokenHandler").onMainThread);
  EXPECT_FALSE(journal.find("push", "setAnalyticsCollectionEnabled").onMainThread);
  EXPECT_TRUE(journal.find("push", "onTokenReceived").onMainThread);
  EXPECT_FALSE(journal.find("push", "messageArrived").onMainThread);
  EXPECT_TRUE(journal.find("push", "onMessageReceived").onMainThread);
  EXPECT_EQ(journal.find("push", "onMessageReceived").args,
            (std::vector<std::string>{"sender-1", "b:2,a:1"}));
  EXPECT_TRUE(push.tokenRegistrationOnInitEnabled());
}

TEST_F(ServicesTest, NoTokenWhenTheProfileHasNone) {
  start(R"({"push": {"token": "", "autoRegister": false}})");
  bool called = false;
  services->push().setTokenHandler([&](const std::string&) { called = true; });
  // No delay is given here, so three frames stand for a token that does not come. The autoRegister
  // value false is read back below; the handler test leaves it out and sees true.
  frames(3);
  EXPECT_FALSE(called);
  EXPECT_FALSE(services->push().tokenRegistrationOnInitEnabled());
}

TEST_F(ServicesTest, TokenRequestCompletesOnTheMainThreadAfterTheTokenDelay) {
  start(R"({"push": {"token": "tok-9", "tokenDelay": 0.2}})");
  std::shared_ptr<const TokenRequest> request;
  // The request is made off the main thread. Joining at once guarantees that the pointer is set
  // before the test reads it, and completion must still happen in a frame.
  std::thread([&] { request = services->push().getTokenAsync(); }).join();
  frames(2);
  EXPECT_FALSE(request->isDone());
  frames(1);  // picked up in frame 1, due 0.2 s later
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->token(), "tok-9");
  EXPECT_TRUE(services->journal().find("push", "tokenRequestCompleted").onMainThread);
}

TEST_F(ServicesTest, EnablingAnalyticsFailsWhenTheProfileSaysSo) {
  start(R"({"push": {"analyticsError": "collection refused"}})");
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared with the
  // profile's text.
  try {
    services->push().setAnalyticsCollectionEnabled(true);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "collection refused");
  }
}

TEST_F(ServicesTest, ShutdownCancelsACheckStillWaiting) {
  start(R"({"push": {"checkDelay": 30}})");
  // Shared and atomic because the continuation could run on another thread and may outlive the
  // test's locals.
  auto called = std::make_shared<std::atomic<bool>>(false);
  services->push().checkAndFixDependenciesAsync([called](DependencyStatus) { *called = true; });
  const auto begin = Clock::now();
  // Destroying the services must wake the 30 s check instead of sitting it out. The 5 s bound
  // tells the two apart with room for a slow machine, the continuation must not run, and the
  // runtime must get its external wait back.
  services.reset();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 5.0);
  EXPECT_FALSE(*called);
  EXPECT_EQ(runtime->externalWaits(), 0);
}

// --- ads and offerwall --------------------------------------------------------------------------

TEST_F(ServicesTest, AdServiceReportsItselfInitialisedWithTheProfilesConsentState) {
  start(R"({"ads": {"initDelay": 0.2, "consentDialogState": "Applies"}})");
  auto& ads = services->ads();
  std::vector<std::string> got;
  ads.setInitializedHandler([&](ConsentDialogState state) {
    got.push_back(std::string(consentDialogStateName(state)) + "@" + std::to_string(frame()));
  });
  ads.setSdkKey("an-ad-service-key-of-some-length");
  ads.initializeSdk();
  // The second call must not produce a second callback; the list below holds one entry, from frame
  // 2 (0.2 s at 0.1 s per frame).
  ads.initializeSdk();
  EXPECT_FALSE(ads.sdkInitialized());
  frames(4);
  EXPECT_EQ(got, std::vector<std::string>{"Applies@2"});
  EXPECT_TRUE(ads.sdkInitialized());
  EXPECT_EQ(services->journal().find("ads", "setSdkKey").args, std::vector<std::string>{"an…"});
}

TEST_F(ServicesTest, OfferwallShowsThenClosesOrFailsToShow) {
  start(R"({"offerwall": {"showDuration": 0.3}})");
  auto& wall = services->offerwall();
  std::vector<std::string> got;
  OfferwallListener listener;
  listener.onShown = [&](const std::string& p) {
    got.push_back("shown " + p + "@" + std::to_string(frame()));
  };
  listener.onClosed = [&](const std::string& p) {
    got.push_back("closed " + p + "@" + std::to_string(frame()));
  };
  listener.onFailedToShow = [&](const std::string& p, const std::string& e) {
    got.push_back("failed " + p + " " + e);
  };
  wall.setListener(listener);
  // Shown before start(), so it ends in onFailedToShow with NotStarted, and must not be kept and
  // shown later.
  wall.show("early");
  frames(1);
  wall.start("123456");
  // Asked for after frame 1, the wall is shown in frame 2 and closes 0.3 s later, in frame 5. The
  // remaining frames up to 7 would reveal a repeated event.
  wall.show("main");
  frames(6);
  EXPECT_EQ(got,
            (std::vector<std::string>{"failed early NotStarted", "shown main@2", "closed main@5"}));

  TearDown();
  got.clear();
  // With showError set the profile's text arrives as the error, and neither onShown nor onClosed
  // follows.
  start(R"({"offerwall": {"showError": "NoOffers"}})");
  services->offerwall().setListener(listener);
  services->offerwall().start("123456");
  services->offerwall().show("main");
  frames(3);
  EXPECT_EQ(got, std::vector<std::string>{"failed main NoOffers"});
}

}  // namespace
// --- local notifications and the help desk ---------------------------------------------------

// Timers on real time: a repeating notification fires every interval until cancelled, setting an
// id again restarts its timer, and a cancelled one never fires.
TEST_F(ServicesTest, LocalNotificationsFireOnTheirTimersUntilCancelled) {
  start("{}");
  auto& notifications = services->notificationsControl();
  std::vector<std::string> got;
  notifications.setReceiver([&](const std::string& method, const std::string& text) {
    EXPECT_TRUE(onMain());
    got.push_back(std::to_string(frame()) + " " + method + " " + text);
  });
  auto request = [](int id, std::int64_t delayMs, std::string context, std::int64_t interval = 0) {
    LocalNotificationRequest r;
    r.id = id;
    r.delayMs = delayMs;
    r.context = std::move(context);
    r.intervalMs = interval;
    return r;
  };
  // The contexts differ on purpose: "once" arrives with the LocalContext: prefix added, while
  // "LocalContext:again" already has it and does not get a second one.
  const auto once = request(1, 300, "once");
  const auto again = request(2, 200, "LocalContext:again", 200);
  const auto cancelled = request(3, 100, "never");
  notifications.setNotification(once);
  notifications.setRepeatingNotification(again);
  notifications.setNotification(cancelled);
  // Cancelled before any frame runs, so id 3 never fires although it was due first, at 0.1 s.
  notifications.cancelPendingNotification(3);
  frames(2);
  // Sets id 1 again before its first due time of 0.3 s. The old timer must be dropped: it fires in
  // frame 5 and not also in frame 3.
  notifications.setNotification(once);  // restarted: due 0.3 s from now
  frames(6);
  notifications.cancelPendingNotification(2);
  frames(5);
  // Frame k runs at 0.1 k s: the repeating one at 0.2, 0.4, 0.6, 0.8 (cancelled before 1.0), the
  // restarted one 0.3 s after frame 2.
  EXPECT_EQ(got, (std::vector<std::string>{"2 OnLocalNotificationsReceived LocalContext:again",
                                           "4 OnLocalNotificationsReceived LocalContext:again",
                                           "5 OnLocalNotificationsReceived LocalContext:once",
                                           "6 OnLocalNotificationsReceived LocalContext:again",
                                           "8 OnLocalNotificationsReceived LocalContext:again"}));
  // Ids in firing order, with the repeating one listed once per firing. Nothing is pending
  // afterwards, because the one-shot has fired and the others were cancelled.
  EXPECT_EQ(notifications.firedIds(), (std::vector<int>{2, 2, 1, 2, 2}));
  EXPECT_TRUE(notifications.pendingIds().empty());
  EXPECT_FALSE(notifications.deliver("OnNothing", "x"));
}

TEST_F(ServicesTest, HelpDeskAttachesOnlyALogArchiveThatOpens) {
  start("{}");
  auto& desk = services->helpDeskControl();
  testing::TempDir dir;
  const auto folder = dir.path();
  const auto notZip = folder / "log.zip";
  { std::ofstream(notZip) << "not a zip file"; }
  // The call is journaled as "not initialised" with the path it was given, which is checked at the
  // end.
  desk.openHelpCenter(notZip.string());  // before init: nothing opens
  desk.init("dev", "https://help.invalid", "app-id-secret", "client-id-secret");
  // A path handed to the desk and the outcome expected as the journal entry's second argument.
  struct Case {
    std::string archive;
    std::string recorded;
  };
  // No path, a path to nothing, and a file that exists but is not an archive all open the desk
  // without logs, so the count of openings with logs stays at 0.
  const Case cases[] = {{"", "no logs attached"},
                        {(folder / "missing.zip").string(), "no logs attached"},
                        {notZip.string(), "no logs attached"}};
  for (const auto& c : cases) {
    desk.openRequestList(c.archive);
    EXPECT_EQ(services->journal().entries("helpDesk").back().args,
              (std::vector<std::string>{c.archive, c.recorded}));
  }
  EXPECT_EQ(services->journal().find("helpDesk", "openHelpCenter").args,
            (std::vector<std::string>{notZip.string(), "not initialised"}));
  EXPECT_EQ(desk.openedWithLogs(), 0);
}

}  // namespace morvane::sdk
