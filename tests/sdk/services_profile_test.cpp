/*
 * Parses service settings from JSON and checks the resulting fields, the defaults behind left-out
 * keys and the exact text of refusals. The first tests call ServicesProfile::parse with the
 * services object alone plus a file name that is used in errors. The last ones go the longer way:
 * DeviceProfile reads a whole profile, the runtime takes it in its options, and Services::start
 * either exposes the services part through profile() or returns the error. Key order matters in
 * several places, so some inputs list their keys out of alphabetical order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/device_profile.h"
#include "engine/runtime.h"
#include "sdk/services/services.h"
#include "sdk/services/services_profile.h"
#include "tests/support/json_depth.h"

namespace morvane::sdk {
namespace {

TEST(ServicesProfileTest, EmptyObjectKeepsEveryDefault) {
  auto p = ServicesProfile::parse("{}", "profile.json").value();
  EXPECT_EQ(p.push.dependencyStatus, DependencyStatus::Available);
  EXPECT_EQ(p.push.checkDelay, 0);
  EXPECT_TRUE(p.push.autoRegister);
  EXPECT_FALSE(p.push.token.empty());
  // Leaving the key out gives default conversion data; an explicit null gives none, as a later
  // test shows.
  ASSERT_TRUE(p.attribution.conversionData.has_value());
  EXPECT_EQ(p.attribution.delay, 1.0);
  EXPECT_EQ(p.ads.consentDialogState, ConsentDialogState::DoesNotApply);
}

TEST(ServicesProfileTest, ReadsEveryService) {
  // The text is the value of "services", without that key around it. z.pack before a.pack and zeta
  // before alpha would swap places if the parser sorted them. Empty objects are accepted for
  // crashReporting and helpDesk.
  auto p = ServicesProfile::parse(R"({
    "attribution": {"conversionData": {"media_source": "promo", "campaign": "x"}, "delay": 2.5,
                    "deviceId": "dev-1"},
    "push": {"dependencyStatus": "UnavailableUpdating", "checkDelay": 0.5, "token": "tok-1",
             "tokenDelay": 0.25, "autoRegister": false, "analyticsError": "refused",
             "messages": [{"at": 3, "from": "sender", "title": "T", "link": "l",
                           "data": {"zeta": "1", "alpha": "2"}}]},
    "ads": {"initDelay": 0.1, "consentDialogState": "Applies"},
    "offerwall": {"showError": "NoFill", "showDuration": 4},
    "store": {"name": "AmazonApps", "connectDelay": 0.5, "connectDelayFrames": 3,
              "initFailure": "AppNotKnown", "purchaseDelayFrames": 2, "subscriptionDays": 7,
              "products": {"z.pack": {"price": "1,99 €", "decimalPrice": 1.99, "currency": "EUR",
                                      "outcome": "PendingPayment", "available": false},
                           "a.pack": {"title": "A", "freeTrial": true}}},
    "crashReporting": {}, "helpDesk": {}
  })",
                                  "profile.json")
               .value();
  // An object given as conversion data is stored as compact JSON text with its keys in file order;
  // sorting would put campaign first.
  EXPECT_EQ(*p.attribution.conversionData, R"({"media_source":"promo","campaign":"x"})");
  EXPECT_EQ(p.attribution.delay, 2.5);
  EXPECT_EQ(p.attribution.deviceId, "dev-1");
  EXPECT_EQ(p.push.dependencyStatus, DependencyStatus::UnavailableUpdating);
  EXPECT_EQ(p.push.checkDelay, 0.5);
  EXPECT_EQ(p.push.token, "tok-1");
  EXPECT_EQ(p.push.tokenDelay, 0.25);
  EXPECT_FALSE(p.push.autoRegister);
  EXPECT_EQ(p.push.analyticsError, "refused");
  ASSERT_EQ(p.push.messages.size(), 1u);
  auto& m = p.push.messages[0];
  EXPECT_EQ(m.at, 3);
  EXPECT_EQ(m.message.from, "sender");
  ASSERT_TRUE(m.message.notification.has_value());
  EXPECT_EQ(m.message.notification->title, "T");
  // The title alone is enough to create the notification; the missing body reads as empty text.
  EXPECT_EQ(m.message.notification->body, "");
  // Data entries keep the order of the file.
  ASSERT_EQ(m.message.data.size(), 2u);
  EXPECT_EQ(m.message.data[0].first, "zeta");
  EXPECT_EQ(m.message.data[1].first, "alpha");
  EXPECT_EQ(p.ads.initDelay, 0.1);
  EXPECT_EQ(p.ads.consentDialogState, ConsentDialogState::Applies);
  EXPECT_EQ(p.offerwall.showError, "NoFill");
  EXPECT_EQ(p.offerwall.showDuration, 4);
  EXPECT_EQ(p.store.name, "AmazonApps");
  EXPECT_EQ(p.store.connectDelay, 0.5);
  EXPECT_EQ(p.store.connectDelayFrames, 3);
  EXPECT_EQ(p.store.initFailure, InitializationFailureReason::AppNotKnown);
  EXPECT_EQ(p.store.purchaseDelayFrames, 2);
  EXPECT_EQ(p.store.subscriptionDays, 7);
  // Products keep the order of the file; what a product leaves out keeps its default.
  ASSERT_EQ(p.store.products.size(), 2u);
  EXPECT_EQ(p.store.products[0].id, "z.pack");
  EXPECT_EQ(p.store.products[0].price, "1,99 €");
  EXPECT_EQ(p.store.products[0].currency, "EUR");
  // The outcome stays a string, unlike the dependency status, though parsing still limits it to a
  // fixed list of names.
  EXPECT_EQ(p.store.products[0].outcome, "PendingPayment");
  EXPECT_FALSE(p.store.products[0].available);
  EXPECT_EQ(p.store.products[1].title, "A");
  EXPECT_EQ(p.store.products[1].outcome, "Success");
  EXPECT_TRUE(p.store.products[1].freeTrial);
}

TEST(ServicesProfileTest, ConversionDataMayBeTextOrNothing) {
  // A string is taken as it stands, without being parsed as JSON, while null means no conversion
  // data at all.
  EXPECT_EQ(*ServicesProfile::parse(R"({"attribution": {"conversionData": "raw"}})", "p")
                 ->attribution.conversionData,
            "raw");
  EXPECT_FALSE(ServicesProfile::parse(R"({"attribution": {"conversionData": null}})", "p")
                   ->attribution.conversionData.has_value());
}

TEST(ServicesProfileTest, MessageWithoutTitleOrBodyHasNoNotificationPart) {
  // A message with data but neither title nor body is valid, so code reading it has to test
  // notification before using it.
  auto p = ServicesProfile::parse(R"({"push": {"messages": [{"at": 1, "data": {"k": "v"}}]}})", "p")
               .value();
  EXPECT_FALSE(p.push.messages.at(0).message.notification.has_value());
}

TEST(ServicesProfileTest, BadEntriesAreRejectedNamingTheKey) {
  // json is the services object to parse and message the whole expected error, compared for
  // equality, so a change in wording or in the order of the listed names breaks the case.
  struct Case {
    const char* json;
    const char* message;
  };
  // Paths in the errors start at "services." although the parsed text starts one level below.
  // Array items appear by index, as in messages[1], and product ids are inserted unquoted, so
  // product "a.b" with key "prize" gives products.a.b.prize. The type is checked before the value:
  // dependencyStatus 0 must be a string, "Maybe" must be one of the names. The number 1 does not
  // pass for true, nor true for a number, and a delay may be zero but not negative. Allowed names
  // belong to their key: "Empty" is listed for facebook.login but refused for facebook.share.
  const Case cases[] = {
      {R"({"push": {"checkDelay": "soon"}})",
       R"(p.json: device profile key "services.push.checkDelay" must be a number)"},
      {R"({"push": {"dependencyStatus": "Maybe"}})",
       R"(p.json: device profile key "services.push.dependencyStatus" must be one of Available, )"
       R"(UnavailableDisabled, UnavailableInvalid, UnavailableMissing, UnavailablePermission, )"
       R"(UnavailableUpdateRequired, UnavailableUpdating, UnavailableOther (got "Maybe"))"},
      {R"({"push": {"dependencyStatus": 0}})",
       R"(p.json: device profile key "services.push.dependencyStatus" must be a string)"},
      {R"({"push": {"autoRegister": 1}})",
       R"(p.json: device profile key "services.push.autoRegister" must be true or false)"},
      {R"({"push": {"tokn": "x"}})",
       R"(p.json: unknown key "services.push.tokn" in device profile)"},
      {R"({"pushes": {}})", R"(p.json: unknown key "services.pushes" in device profile)"},
      {R"({"push": []})", R"(p.json: device profile key "services.push" must be an object)"},
      {R"({"push": {"messages": {}}})",
       R"(p.json: device profile key "services.push.messages" must be an array)"},
      {R"({"push": {"messages": [{"at": 1}, {"data": {"k": 1}}]}})",
       R"(p.json: device profile key "services.push.messages[1].data.k" must be a string)"},
      {R"({"push": {"messages": [{"when": 1}]}})",
       R"(p.json: unknown key "services.push.messages[0].when" in device profile)"},
      {R"({"attribution": {"delay": -1}})",
       R"(p.json: device profile key "services.attribution.delay" must be zero or more)"},
      {R"({"attribution": {"conversionData": 5}})",
       R"(p.json: device profile key "services.attribution.conversionData" must be an object, )"
       R"(a string or null)"},
      {R"({"ads": {"consentDialogState": "Sometimes"}})",
       R"(p.json: device profile key "services.ads.consentDialogState" must be one of Unknown, )"
       R"(Applies, DoesNotApply (got "Sometimes"))"},
      {R"({"helpDesk": {"url": "x"}})",
       R"(p.json: unknown key "services.helpDesk.url" in device profile)"},
      {R"({"offerwall": {"showDuration": true}})",
       R"(p.json: device profile key "services.offerwall.showDuration" must be a number)"},
      {R"({"store": {"initFailure": "Offline"}})",
       R"(p.json: device profile key "services.store.initFailure" must be one of )"
       R"(PurchasingUnavailable, NoProductsAvailable, AppNotKnown (got "Offline"))"},
      {R"({"store": {"connectDelayFrames": 1.5}})",
       R"(p.json: device profile key "services.store.connectDelayFrames" must be a whole )"
       R"(number from 0 to 1000000)"},
      {R"({"store": {"products": []}})",
       R"(p.json: device profile key "services.store.products" must be an object)"},
      {R"({"store": {"products": {"a.b": {"prize": "1"}}}})",
       R"(p.json: unknown key "services.store.products.a.b.prize" in device profile)"},
      {R"({"store": {"products": {"a": {"decimalPrice": "1"}}}})",
       R"(p.json: device profile key "services.store.products.a.decimalPrice" must be a number)"},
      {R"({"store": {"products": {"a": {"outcome": "Maybe"}}}})",
       R"(p.json: device profile key "services.store.products.a.outcome" must be one of Success, )"
       R"(PendingPayment, Deferred, PurchasingUnavailable, ExistingPurchasePending, )"
       R"(ProductUnavailable, SignatureInvalid, UserCancelled, PaymentDeclined, )"
       R"(DuplicateTransaction, Unknown (got "Maybe"))"},
      {R"({"store": {"purchaseDelay": -0.5}})",
       R"(p.json: device profile key "services.store.purchaseDelay" must be zero or more)"},
      {R"({"facebook": {"login": "Maybe"}})",
       R"(p.json: device profile key "services.facebook.login" must be one of Success, )"
       R"(Cancelled, Error, Empty, Null (got "Maybe"))"},
      {R"({"facebook": {"share": "Empty"}})",
       R"(p.json: device profile key "services.facebook.share" must be one of Success, )"
       R"(Cancelled, Error (got "Empty"))"},
      {R"({"facebook": {"permissions": ["email", 3]}})",
       R"(p.json: device profile key "services.facebook.permissions" must be an array of strings)"},
      {R"({"facebook": {"tokn": "x"}})",
       R"(p.json: unknown key "services.facebook.tokn" in device profile)"},
      {R"({"android": {"installedPackages": "com.example"}})",
       R"(p.json: device profile key "services.android.installedPackages" must be an array of )"
       R"(strings)"},
      {R"({"android": {"xdpi": "high"}})",
       R"(p.json: device profile key "services.android.xdpi" must be a number)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = ServicesProfile::parse(c.json, "p.json");
    // An accepted input ends the whole test here, because the error is meaningful only after a
    // refusal; a wrong text below lets the other cases go on.
    ASSERT_FALSE(parsed.ok()) << "accepted";
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// The whole path: a profile file's services object reaches the services, with the file named in
// errors and the file's key order kept.
TEST(ServicesProfileTest, NestingPastTheDepthLimitIsRefusedNamingTheFile) {
  // The refusal must name the file and the key "services", not the deeper key at which the nesting
  // went too far.
  testing::expectDepthLimit({{"services", "p.json: device profile key \"services\"", R"({"ads": )",
                              1, "}", false, [](const std::string& text) {
                                auto parsed = ServicesProfile::parse(text, "p.json");
                                return parsed.ok() ? std::string() : parsed.error();
                              }}});
}

TEST(ServicesProfileTest, ServicesReadTheRuntimeProfile) {
  {
    // The inner block ends the first services and their runtime before the second start, so the
    // null check at the end does not meet an instance left over from here. Within the block,
    // services is declared after the runtime and so destroyed before it.
    engine::RuntimeOptions options;
    options.profile =
        engine::DeviceProfile::parse(
            R"({"services": {"push": {"messages": [{"data": {"b": "1", "a": "2"}}]}}})", "dev.json")
            .value();
    engine::Runtime runtime(std::move(options));
    auto services = Services::start(runtime).value();
    auto& data = services->profile().push.messages.at(0).message.data;
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].first, "b");
  }
  engine::RuntimeOptions options;
  // DeviceProfile accepts this profile, bad value included; the refusal comes when Services::start
  // reads the services part.
  options.profile =
      engine::DeviceProfile::parse(R"({"services": {"push": {"checkDelay": "x"}}})", "dev.json")
          .value();
  engine::Runtime runtime(std::move(options));
  auto refused = Services::start(runtime);
  ASSERT_FALSE(refused.ok()) << "accepted";
  // The file name given to DeviceProfile reaches this error, so it has to travel with the profile
  // through the runtime.
  EXPECT_EQ(refused.error(),
            R"(dev.json: device profile key "services.push.checkDelay" must be a number)");
  // A refused start leaves no current services behind.
  EXPECT_EQ(Services::currentOrNull(), nullptr);
}

// The sample profile in the fixtures stays loadable (it documents every key).
TEST(ServicesProfileTest, SampleProfileFileLoads) {
  engine::RuntimeOptions options;
  options.profile =
      engine::DeviceProfile::load(MORVANE_SOURCE_DIR "/tests/fixtures/profiles/services.json")
          .value();
  engine::Runtime runtime(std::move(options));
  auto services = Services::start(runtime).value();
  EXPECT_EQ(services->profile().push.token, "fixture-token-1");
  // Differs from the default of 1.0, so the value must come from the file.
  EXPECT_EQ(services->profile().attribution.delay, 1.5);
  // at() throws on an empty list, so a sample without messages fails instead of reading out of
  // bounds.
  EXPECT_EQ(services->profile().push.messages.at(0).message.data.at(0).first, "awardID");
}

}  // namespace
}  // namespace morvane::sdk
