#include "src/services/inte_ad_manager.h"

#include <cmath>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/services.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
std::unique_ptr<InteAdManager>& instanceSlot() {
  static std::unique_ptr<InteAdManager> instance;
  return instance;
}

sdk::AdMediation* adService() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    engine::EngineLog::instance().error("InteAdManager: the outside services are not set up");
    return nullptr;
  }
  return &services->ads();
}
}  // namespace

InteAdManager& InteAdManager::getInstance() {
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_unique<InteAdManager>(Key{});
  return *slot;
}

void InteAdManager::ReleaseInstance() {
  instanceSlot().reset();
}

bool InteAdManager::HasInstance() {
  return instanceSlot() != nullptr;
}

InteAdManager::InteAdManager(Key) : self_(std::make_shared<InteAdManager*>(this)) {
  auto* ads = adService();
  if (!ads) return;
  std::weak_ptr<InteAdManager*> self = self_;
  ads->setInitializedHandler([self](sdk::ConsentDialogState state) {
    if (auto manager = self.lock()) (*manager)->OnSdkInitialized(state);
  });
  ads->setSdkKey(HostSettings::Instance().get("adSdkKey"));
  ads->initializeSdk();
}

InteAdManager::~InteAdManager() = default;

void InteAdManager::OnSdkInitialized(sdk::ConsentDialogState state) {
  engine::EngineLog::instance().log(std::string("MAX SDK Initialized ") +
                                    std::string(sdk::consentDialogStateName(state)));
  sdkInitializedState = state == sdk::ConsentDialogState::Applies ? 0 : 1;
  PrepareAds();
}

void InteAdManager::ConsentInitialize(bool allowed) {
  if (auto* ads = adService()) ads->setHasUserConsent(allowed);
  sdkInitializedState = allowed ? 1 : 0;
}

bool InteAdManager::PassBackOff(int& exponent, float& stamp) {
  const float now = static_cast<float>(engine::Runtime::current().time().time);
  if (now - stamp < std::ldexp(1.0f, exponent)) return false;
  stamp = now;
  if (exponent <= 2) ++exponent;
  return true;
}

void InteAdManager::PrepareAds() {
  if (!PassBackOff(loadTimes, lastTryStamp)) return;
  if (auto* ads = adService())
    ads->loadRewardedAd(HostSettings::Instance().get("rewardedAdUnitId"));
}

void InteAdManager::PrepareIntes() {
  if (!PassBackOff(loadInteTimes, lastInteTryStamp)) return;
  if (auto* ads = adService())
    ads->loadInterstitial(HostSettings::Instance().get("interstitialAdUnitId"));
}

void InteAdManager::OnApplicationPause(bool pause) {
  if (auto* ads = adService()) ads->onApplicationPause(pause);
}

}  // namespace morvane
