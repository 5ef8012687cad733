#pragma once

#include "sdk/services/attribution.h"
#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::sdk {

// Delivers the profile's conversion data (or failure) to the callbacks, on the main thread, the
// profile's delay after start. The developer key is recorded masked.
class SimulatedAttribution : public Attribution {
 public:
  SimulatedAttribution(AttributionProfile profile, std::string deviceIdentifier, Journal& journal,
                       ServiceDeliveryQueue& mainThread);
  void setCustomerUserId(const std::string& id) override;
  std::string getDeviceId() override;
  void initSdk(const std::string& devKey, const std::string& appId,
               AttributionCallbacks callbacks) override;
  void startSdk() override;

  // Derived from the device's identifier when the profile names none: stable per device, in the
  // shape such services use ("<13 digits>-<19 digits>").
  static std::string deriveDeviceId(const std::string& deviceIdentifier);

 private:
  AttributionProfile profile_;
  std::string deviceId_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  AttributionCallbacks callbacks_;
  bool initialized_ = false;
  bool started_ = false;
};

}  // namespace morvane::sdk
