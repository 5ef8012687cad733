#pragma once

#include "sdk/services/journal.h"
#include "sdk/services/offerwall.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::sdk {

// Shows the wall on the next frame and closes it the profile's duration later, or fails to show
// it with the profile's error. Showing before start fails with "NotStarted".
class SimulatedOfferwall : public Offerwall {
 public:
  SimulatedOfferwall(OfferwallProfile profile, Journal& journal, ServiceDeliveryQueue& mainThread);
  void setLogLevel(LogLevel level) override;
  void setListener(OfferwallListener listener) override;
  void start(const std::string& appId) override;
  bool started() const override { return started_; }
  void setUserId(const std::string& userId) override;
  void show(const std::string& placement) override;

 private:
  OfferwallProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  OfferwallListener listener_;
  bool started_ = false;
};

}  // namespace morvane::sdk
