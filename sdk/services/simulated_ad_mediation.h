#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "sdk/services/ad_mediation.h"
#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::sdk {

// Reports itself initialised with the profile's consent state the profile's delay after
// initializeSdk. Each load request of a kind takes that kind's next outcome from the profile and
// reports it its load delay later; a loaded ad is shown, clicked (when the profile says so),
// rewarded and closed over the profile's duration. The key is recorded masked.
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
  void setAdEvents(AdKind kind, AdEvents events) override;
  bool isReady(AdKind kind) const override { return unit(kind).ready; }
  void show(AdKind kind, const std::string& adUnitId) override;

  // The control: the frame-clock time of every load request of the kind, in order.
  const std::vector<double>& loadRequestTimes(AdKind kind) const { return unit(kind).requests; }
  bool showing(AdKind kind) const { return unit(kind).showing; }

 private:
  struct Unit {
    AdUnitProfile profile;
    AdEvents events;
    std::vector<double> requests;
    std::size_t loadsTaken = 0;
    bool ready = false;
    bool showing = false;
  };
  Unit& unit(AdKind kind) { return units_[static_cast<std::size_t>(kind)]; }
  const Unit& unit(AdKind kind) const { return units_[static_cast<std::size_t>(kind)]; }
  void load(AdKind kind, const std::string& adUnitId);
  // Journals the event and hands it to the handler, if one is subscribed.
  void report(AdKind kind, const char* event, const std::string& adUnitId,
              std::vector<std::string> detail = {});

  AdsProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  InitializedHandler onInitialized_;
  std::array<Unit, 2> units_;
  bool initializing_ = false;
  bool initialized_ = false;
};

}  // namespace morvane::sdk
