#pragma once

#include <string>

namespace morvane {

// The offerwall bridge: starts the offerwall service and opens its wall on request.
class DTOfferWall {
 public:
  // Verbose service logging, the shown / closed / failed-to-show events to the debug log, then
  // start with the Android application id.
  static void Init();
  static void setUserId(const std::string& userId);
  static void ShowOfferwall(const std::string& placement);
};

}  // namespace morvane
