#include "sdk/services/simulated_ad_mediation.h"

namespace morvane::sdk {

SimulatedAdMediation::SimulatedAdMediation(AdsProfile profile, Journal& journal,
                                           ServiceDeliveryQueue& mainThread)
    : profile_(profile), journal_(journal), mainThread_(mainThread) {}

void SimulatedAdMediation::setInitializedHandler(InitializedHandler handler) {
  journal_.call("ads", "setInitializedHandler", {handler ? "set" : "none"});
  onInitialized_ = std::move(handler);
}

void SimulatedAdMediation::setSdkKey(const std::string& key) {
  journal_.call("ads", "setSdkKey", {Journal::mask(key)});
}

void SimulatedAdMediation::initializeSdk() {
  journal_.call("ads", "initializeSdk");
  if (initializing_) return;
  initializing_ = true;
  mainThread_.post(
      [this] {
        initialized_ = true;
        const auto state = profile_.consentDialogState;
        journal_.event("ads", "onSdkInitialized", {std::string(consentDialogStateName(state))});
        if (onInitialized_) onInitialized_(state);
      },
      profile_.initDelay);
}

void SimulatedAdMediation::setHasUserConsent(bool consent) {
  journal_.call("ads", "setHasUserConsent", {consent ? "true" : "false"});
}

void SimulatedAdMediation::loadRewardedAd(const std::string& adUnitId) {
  journal_.call("ads", "loadRewardedAd", {adUnitId});
}

void SimulatedAdMediation::loadInterstitial(const std::string& adUnitId) {
  journal_.call("ads", "loadInterstitial", {adUnitId});
}

void SimulatedAdMediation::onApplicationPause(bool paused) {
  journal_.call("ads", "onApplicationPause", {paused ? "true" : "false"});
}

}  // namespace morvane::sdk
