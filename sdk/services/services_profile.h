#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/result.h"
#include "sdk/services/ad_mediation.h"
#include "sdk/services/push_messaging.h"
#include "sdk/services/social_profile.h"
#include "sdk/services/store.h"

namespace morvane::sdk {

// How each simulated outside service behaves, read from the "services" object of the device
// profile. Every key is optional; what is left out keeps the default below.
//
//   "attribution": {"conversionData": {...} or "text" or null, "conversionFailure": "text",
//                   "delay": 1.0, "deviceId": "..."}
//   "push": {"dependencyStatus": "Available", "checkDelay": 0.5, "token": "tok-1",
//            "tokenDelay": 0, "autoRegister": true, "analyticsError": "text",
//            "messages": [{"at": 3.0, "from": "...", "title": "...", "body": "...",
//                          "link": "...", "data": {"key": "value", ...}}]}
//   "ads": {"initDelay": 0.2, "consentDialogState": "DoesNotApply",
//           "rewarded": {"loadDelay": 0.5, "loads": ["Loaded", "NoFill"], "displayError": "",
//                        "network": "AppLovin", "duration": 2.0, "click": false},
//           "interstitial": {... the same keys}}
//   "offerwall": {"showError": "text", "showDuration": 1.0}
//   "notifications": {"plugin": [{"at": 2.0, "method": "OnOpenURL", "argument": "..."}]}
//   "store": {"name": "GooglePlay", "connectDelay": 0.2, "connectDelayFrames": 0,
//             "initFailure": "AppNotKnown", "purchaseDelay": 0, "purchaseDelayFrames": 0,
//             "signingKeyFile": "key.pem", "subscriptionDays": 30,
//             "products": {"coins.pack.1": {"available": true, "price": "$0.99",
//                          "decimalPrice": 0.99, "currency": "USD", "title": "...",
//                          "description": "...", "outcome": "Success", "freeTrial": false}}}
//   "crashReporting": {}, "helpDesk": {}
//   "facebook": {...}, "android": {...} (social_profile.h)
// Times are seconds of real time: delays count from the call, "at" from start-up. A delay given
// in frames as well waits for both.
struct AttributionProfile {
  // JSON text delivered as the conversion data; none: nothing is delivered.
  std::optional<std::string> conversionData =
      std::string(R"({"install_status":"Organic","is_first_launch":true})");
  std::string conversionFailure;  // when set, this failure is delivered instead
  double delay = 1.0;
  std::string deviceId;  // empty: derived from the device's unique identifier
};

struct PushMessageProfile {
  double at = 0;
  PushMessage message;
};

struct PushProfile {
  DependencyStatus dependencyStatus = DependencyStatus::Available;
  double checkDelay = 0;
  std::string token = "sim-push-token-0001";  // empty: no token is delivered
  double tokenDelay = 0;
  bool autoRegister = true;
  std::string analyticsError;  // when set, enabling analytics fails with this text
  std::vector<PushMessageProfile> messages;
};

// One ad kind's behaviour in the ad-mediation stand-in.
struct AdUnitProfile {
  double loadDelay = 0.5;  // from the load request to its outcome
  // The outcome of each load request in turn, the last one repeating: "Loaded", or the error
  // code the load fails with.
  std::vector<std::string> loads = {"Loaded"};
  std::string displayError;  // when set, showing a loaded ad fails with this error code
  std::string network = "AppLovin";
  double duration = 2.0;  // on screen until rewarded (rewarded videos) and closed
  bool click = false;     // the player clicks the ad halfway through
};

struct AdsProfile {
  double initDelay = 0;
  ConsentDialogState consentDialogState = ConsentDialogState::DoesNotApply;
  AdUnitProfile rewarded;
  AdUnitProfile interstitial;
};

// A message of the notification plug-in to its receiver, at a time since start-up.
struct PluginMessageProfile {
  double at = 0;
  std::string method;  // one of notificationPluginMethods()
  std::string argument;
};

struct NotificationsProfile {
  std::vector<PluginMessageProfile> plugin;
};

struct OfferwallProfile {
  std::string showError;  // when set, showing the wall fails with this error name
  double showDuration = 1.0;
};

// One product of the simulated store's catalogue, by the id the host configures.
struct StoreCatalogueProduct {
  std::string id;
  bool available = true;
  std::string price = "$0.99";  // the localised price text
  double decimalPrice = 0.99;
  std::string currency = "USD";
  std::string title{};
  std::string description{};
  // What a purchase does: "Success", "PendingPayment" (a payment still pending at the store),
  // "Deferred", or a purchase failure reason's name.
  std::string outcome = "Success";
  bool freeTrial = false;  // subscriptions: bought as a free trial
};

struct StoreProfile {
  std::string name = "GooglePlay";  // the store receipts name
  double connectDelay = 0.1;
  int connectDelayFrames = 0;
  std::optional<InitializationFailureReason> initFailure;
  double purchaseDelay = 0;
  int purchaseDelayFrames = 0;
  // PEM file of the RSA key receipts are signed with (relative to the profile's folder); none: a
  // key made when the first receipt is signed.
  std::string signingKeyFile;
  double subscriptionDays = 30;
  std::vector<StoreCatalogueProduct> products;
};

struct ServicesProfile {
  AttributionProfile attribution;
  PushProfile push;
  AdsProfile ads;
  OfferwallProfile offerwall;
  StoreProfile store;
  FacebookProfile facebook;
  AndroidProfile android;
  NotificationsProfile notifications;

  // Reads the services object's JSON text. Unknown keys and wrong types fail, naming origin and
  // key ("services.push.checkDelay").
  static engine::Result<ServicesProfile> parse(const std::string& jsonText,
                                               const std::string& origin);
};

}  // namespace morvane::sdk
