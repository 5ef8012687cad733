#pragma once

#include "sdk/services/ad_mediation.h"
#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::sdk {

// Reports itself initialised with the profile's consent state the profile's delay after
// initializeSdk. Load requests are recorded; no ads are served yet. The key is recorded masked.
class SimulatedAdMediation : public AdMediation {
 public:
  SimulatedAdMediation(AdsProfile profile, Journal& journal, ServiceDeliveryQueue& mainThread);
  void setInitializedHandler(InitializedHandler handler) override;
  void setSdkKey(const std::string& key) override;
  void initializeSdk() override;
  bool sdkInitialized() const override { return initialized_; }
  void setHasUserConsent(bool consent) override;
  void loadRewardedAd(const std::string& adUnitId) override;
  void loadInterstitial(const std::string& adUnitId) override;
  void onApplicationPause(bool paused) override;

 private:
  AdsProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  InitializedHandler onInitialized_;
  bool initializing_ = false;
  bool initialized_ = false;
};

}  // namespace morvane::sdk
