#pragma once

#include <string>
#include <vector>

namespace morvane::sdk {

// How the social SDK stand-in behaves, from the profile's "services.facebook" object:
//   "facebook": {"startFails": false, "delay": 0, "login": "Success", "loginError": "text",
//                "token": "...", "userId": "...", "permissions": ["public_profile", ...],
//                "share": "Success", "invite": "Success", "requestId": "...",
//                "inviteRecipients": ["11", "22"], "payment": "Success"}
// Outcomes: login "Success", "Cancelled", "Error", "Empty" (no raw result) or "Null" (no result
// at all); share, invite and payment "Success", "Cancelled" or "Error". Times are seconds of real
// time from the call.
struct FacebookProfile {
  bool startFails = false;
  double delay = 0;
  std::string login = "Success";
  std::string loginError = "simulated login failure";
  std::string token = "sim-facebook-access-token-0001";
  std::string userId = "10000000000001";
  std::vector<std::string> permissions{"public_profile", "email", "user_friends"};
  std::string share = "Success";
  std::string invite = "Success";
  std::string requestId = "sim-request-0001";
  // Who accepts an invitation opened without preset recipients.
  std::vector<std::string> inviteRecipients{"20000000000001"};
  std::string payment = "Success";
};

// What the Android bridge stand-in answers, from the profile's "services.android" object:
//   "android": {"packageName": "...", "versionName": "...", "processor": "...",
//               "installedPackages": ["com.example.app"], "notificationsEnabled": true,
//               "xdpi": 420, "ydpi": 420, "failing": ["getLaunchIntentForPackage", ...]}
// The API level comes from the device's operating-system text, the screen size and density from
// the profile's screen. A bridge method named in "failing" throws as Android would.
struct AndroidProfile {
  std::string packageName;  // empty: the application's identifier
  std::string versionName;  // empty: the application's version
  std::string processor = "ARM64 FP ASIMD AES";
  std::vector<std::string> installedPackages;
  bool notificationsEnabled = true;
  double xdpi = -1, ydpi = -1;  // below zero: the screen's dpi
  std::vector<std::string> failing;
};

}  // namespace morvane::sdk
