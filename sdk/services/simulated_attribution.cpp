/*
 * Plays the part of an attribution service by journaling calls and replaying one configured
 * outcome. The constructor settles the device id, initSdk stores the callbacks, and startSdk posts
 * one delayed task that reports either a failure or conversion data through them. A start before
 * initSdk is journaled but schedules nothing, and it doesn't use up the one start allowed, so it
 * can be repeated after initSdk.
 */
#include "sdk/services/simulated_attribution.h"

#include <cstdint>
#include <cstdio>

namespace morvane::sdk {

SimulatedAttribution::SimulatedAttribution(AttributionProfile profile, std::string deviceIdentifier,
                                           Journal& journal, ServiceDeliveryQueue& mainThread)
    : profile_(std::move(profile)), journal_(journal), mainThread_(mainThread) {
  // Reads the member because the parameter was moved from just above. An id in the profile wins
  // over a derived one.
  deviceId_ = profile_.deviceId.empty() ? deriveDeviceId(deviceIdentifier) : profile_.deviceId;
}

std::string SimulatedAttribution::deriveDeviceId(const std::string& deviceIdentifier) {
  // FNV-1a: the same device gets the same id in every run and build.
  std::uint64_t hash = 1469598103934665603ull;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended, which would
  // change the hash on platforms where char is signed.
  for (unsigned char c : deviceIdentifier) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[40];
  // The remainder has at most 19 digits and the format pads shorter ones with zeros, so the text
  // is 13 + 1 + 19 = 33 characters and fits the buffer with its terminator.
  std::snprintf(text, sizeof text, "1700000000000-%019llu",
                static_cast<unsigned long long>(hash % 10000000000000000000ull));
  return text;
}

void SimulatedAttribution::setCustomerUserId(const std::string& id) {
  journal_.call("attribution", "setCustomerUserId", {id});
}

std::string SimulatedAttribution::getDeviceId() {
  journal_.call("attribution", "getDeviceId");
  return deviceId_;
}

void SimulatedAttribution::initSdk(const std::string& devKey, const std::string& appId,
                                   AttributionCallbacks callbacks) {
  journal_.call("attribution", "initSdk", {Journal::mask(devKey), appId, callbacks.receiverName});
  // The delayed task reads this member when it runs, so a second initSdk during the delay
  // redirects the result.
  callbacks_ = std::move(callbacks);
  initialized_ = true;
}

void SimulatedAttribution::startSdk() {
  journal_.call("attribution", "startSdk");
  // Conversion data comes once per launch, and only to a started, initialised service.
  if (!initialized_ || started_) return;
  // Set before posting, so another start during the delay can't queue a second delivery.
  started_ = true;
  mainThread_.post(
      [this] {
        // A failure text takes precedence over conversion data; with neither in the profile, the
        // task ends silently.
        if (!profile_.conversionFailure.empty()) {
          journal_.event("attribution", "onConversionDataFail", {profile_.conversionFailure});
          if (callbacks_.onConversionDataFail)
            callbacks_.onConversionDataFail(profile_.conversionFailure);
        } else if (profile_.conversionData) {
          journal_.event("attribution", "onConversionDataSuccess", {*profile_.conversionData});
          if (callbacks_.onConversionDataSuccess)
            callbacks_.onConversionDataSuccess(*profile_.conversionData);
        }
      },
      profile_.delay);
}

}  // namespace morvane::sdk
