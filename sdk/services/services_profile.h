#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/result.h"
#include "sdk/services/ad_mediation.h"
#include "sdk/services/push_messaging.h"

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
//   "ads": {"initDelay": 0.2, "consentDialogState": "DoesNotApply"}
//   "offerwall": {"showError": "text", "showDuration": 1.0}
//   "crashReporting": {}, "helpDesk": {}
// Times are seconds of real time: delays count from the call, "at" from start-up.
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

struct AdsProfile {
  double initDelay = 0;
  ConsentDialogState consentDialogState = ConsentDialogState::DoesNotApply;
};

struct OfferwallProfile {
  std::string showError;  // when set, showing the wall fails with this error name
  double showDuration = 1.0;
};

struct ServicesProfile {
  AttributionProfile attribution;
  PushProfile push;
  AdsProfile ads;
  OfferwallProfile offerwall;

  // Reads the services object's JSON text. Unknown keys and wrong types fail, naming origin and
  // key ("services.push.checkDelay").
  static engine::Result<ServicesProfile> parse(const std::string& jsonText,
                                               const std::string& origin);
};

}  // namespace morvane::sdk
