/*
 * Runs rewarded videos and interstitials for the scripts over one ad service. Construction
 * installs the initialisation handler and starts the service; its answer subscribes the ad events
 * and requests the first rewarded video. A successful show passes the ad to the service and stores
 * the script's status callback, which the later ad events call. The two kinds keep separate
 * listeners, counters and back-off state, but share sdkInitializedState and maxTryTimes.
 */
#include "src/services/inte_ad_manager.h"

#include <cmath>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/script_error.h"
#include "sdk/services/services.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
// Built on first use, so the order in which other statics are initialised does not matter.
// Creation, release and lookup all go through this one slot.
std::unique_ptr<InteAdManager>& instanceSlot() {
  static std::unique_ptr<InteAdManager> instance;
  return instance;
}

// Calls a stored or given script callback when there is one; a script error is reported, not
// passed on into the ad service.
template <class... A>
void callBack(const luabind::LuaFunction& fn, const char* what, A&&... args) {
  if (!fn.isFunction()) return;
  // Only ScriptError is caught here; an exception of another type still travels on to the caller.
  try {
    fn.call(std::forward<A>(args)...);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, std::string("InteAdManager ") + what);
  }
}

void adLog(const std::string& line) {
  LogWriter::LuaPrint(line);
}

const char* trueFalse(bool flag) {
  return flag ? "True" : "False";
}

std::string rewardedUnit() {
  return HostSettings::Instance().get("rewardedAdUnitId");
}

std::string interstitialUnit() {
  return HostSettings::Instance().get("interstitialAdUnitId");
}

// Gives null, after logging an error, when no services exist. Callers test for it, so ads then
// count as unavailable and requests do nothing.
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

// Destroying the manager also drops self_, so the handlers still held by the service fail to lock
// their weak pointer and do nothing.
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
  // Installed before initializeSdk so that the answer cannot arrive without a receiver. It
  // captures the weak pointer rather than this, which would dangle after ReleaseInstance.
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
  // Applies gives 0 and other states give 1. Either value replaces the initial -1, which makes
  // isAvailable and isInteAvailable answer false without asking the service.
  sdkInitializedState = state == sdk::ConsentDialogState::Applies ? 0 : 1;
  if (auto* ads = adService()) subscribeAdEvents(*ads);
  PrepareAds();
}

void InteAdManager::subscribeAdEvents(sdk::AdMediation& ads) {
  std::weak_ptr<InteAdManager*> weak = self_;
  // Each handler reaches the manager only while it lives.
  auto with = [weak](auto fn) {
    // Generic in its arguments because the events carry one, two or three strings. Once self_ is
    // gone the lock fails and the event is dropped.
    return [weak, fn](const auto&... args) {
      if (auto manager = weak.lock()) fn(**manager, args...);
    };
  };
  sdk::AdEvents video;
  // Only logged: the scripts were already told "show" by showRewardedVideo.
  video.onDisplayed = with([](InteAdManager&, const std::string&) { adLog("video finish"); });
  video.onClicked = with([](InteAdManager& m, const std::string&) {
    adLog("video clicked");
    callBack(m.m_videoStateListener, "status", std::string("click"));
  });
  video.onRewarded =
      with([](InteAdManager& m, const std::string&) { m.onVideoEnded("video rewarded", false); });
  video.onHidden =
      with([](InteAdManager& m, const std::string&) { m.onVideoEnded("video hide", true); });
  video.onDisplayFailed = with([](InteAdManager& m, const std::string&, const std::string& code,
                                  const std::string& network) {
    m.onVideoFailed("video failed code: " + code + " Network: " + network);
  });
  video.onLoadFailed = with([](InteAdManager& m, const std::string& unit, const std::string& code) {
    m.onVideoFailed("video failed " + unit + " code: " + code);
  });
  ads.setAdEvents(sdk::AdKind::Rewarded, std::move(video));

  sdk::AdEvents inte;
  inte.onLoaded = with([](InteAdManager&, const std::string&) { adLog("inte loaded"); });
  inte.onDisplayed = with([](InteAdManager& m, const std::string&) {
    adLog("inte finish");
    callBack(m.m_InteStateListener, "status", std::string("finish"));
  });
  inte.onClicked = with([](InteAdManager& m, const std::string&) {
    adLog("inte clicked");
    callBack(m.m_InteStateListener, "status", std::string("click"));
  });
  inte.onHidden = with([](InteAdManager& m, const std::string&) {
    adLog("inte closed");
    callBack(m.m_InteStateListener, "status", std::string("hide"));
    m.PrepareIntes();
  });
  inte.onDisplayFailed = with([](InteAdManager& m, const std::string& unit, const std::string& code,
                                 const std::string& network) {
    adLog("inte show failed " + unit + " code: " + code + " Network: " + network);
    callBack(m.m_InteStateListener, "status", std::string("failed"));
    m.PrepareIntes();
  });
  // Unlike a display failure, this requests no new ad; the next attempt has to come from a later
  // PrepareIntes call, for instance through showInterstitial.
  inte.onLoadFailed = with([](InteAdManager& m, const std::string& unit, const std::string& code) {
    adLog("inte load failed " + unit + " code: " + code);
    callBack(m.m_InteStateListener, "status", std::string("failed"));
  });
  ads.setAdEvents(sdk::AdKind::Interstitial, std::move(inte));
}

// A video that is rewarded and then hidden passes here twice: the listener hears "rewarded" and
// then "hide", and the music callback gets true both times. Only the hide pass, with prepare true,
// requests the next video.
void InteAdManager::onVideoEnded(const std::string& logLine, bool prepare) {
  adLog(logLine);
  callBack(m_videoStateListener, "status", std::string(prepare ? "hide" : "rewarded"));
  callBack(m_control_bgm, "music", true);
  isRewardedVideoShowing = false;
  if (prepare) PrepareAds();
}

void InteAdManager::onVideoFailed(const std::string& logLine) {
  adLog(logLine);
  callBack(m_videoStateListener, "status", std::string("failed"));
  // Cleared so that the next show is not turned away as "prev_unfinished". The request that
  // follows is still subject to the back-off wait.
  isRewardedVideoShowing = false;
  PrepareAds();
}

bool InteAdManager::isAvailable() const {
  if (sdkInitializedState < 0) return false;
  auto* ads = adService();
  return ads && ads->isReady(sdk::AdKind::Rewarded);
}

bool InteAdManager::isInteAvailable() const {
  if (sdkInitializedState < 0) return false;
  auto* ads = adService();
  return ads && ads->isReady(sdk::AdKind::Interstitial);
}

void InteAdManager::showRewardedVideo(luabind::LuaFunction status, luabind::LuaFunction music,
                                      luabind::LuaFunction success) {
  adLog(std::string("video start show ") + trueFalse(isRewardedVideoShowing));
  // The refusal goes to the new caller's callback; the stored listener stays with the video that
  // is still running.
  if (isRewardedVideoShowing) {
    callBack(status, "status", std::string("prev_unfinished"));
    return;
  }
  auto* ads = adService();
  if (ads && isAvailable()) {
    // The music callback is kept beyond this call because onVideoEnded uses it to switch the music
    // back on.
    m_control_bgm.release();
    m_control_bgm = music;
    ads->show(sdk::AdKind::Rewarded, rewardedUnit());
    adLog("video show");
    callBack(status, "status", std::string("show"));
    callBack(music, "music", false);
    callBack(success, "success");
    // Replaced only after the direct calls above, since the move takes the callback out of status.
    m_videoStateListener.release();
    m_videoStateListener = std::move(status);
    isRewardedVideoShowing = true;
    // Exponent 0 shortens the wait to 2^0 = 1 second since the last request, so the reload after
    // this video is seldom held back.
    loadTimes = 0;
    return;
  }
  // Forgotten, not released: the scripts may still hold the previous callback.
  m_videoStateListener = luabind::LuaFunction();
  if (status.isFunction()) {
    adLog("unavailable");
    callBack(status, "status", std::string("unavailable"));
  }
  // With maxTryTimes 3, the first two unavailable shows only count and the third requests a load;
  // with the initial 0, each one does. Exponent 3 demands 8 seconds since the last request, and
  // the counter restarts even if the request is refused.
  if (++tryTimes >= maxTryTimes) {
    loadTimes = 3;
    PrepareAds();
    tryTimes = 0;
  }
}

void InteAdManager::showInterstitial(luabind::LuaFunction status, luabind::LuaFunction success) {
  // The flag is only logged here; a running rewarded video does not block an interstitial.
  adLog(std::string("interstitial start show ") + trueFalse(isRewardedVideoShowing));
  auto* ads = adService();
  if (ads && isInteAvailable()) {
    ads->show(sdk::AdKind::Interstitial, interstitialUnit());
    adLog("inte show");
    callBack(status, "status", std::string("show"));
    callBack(success, "success");
    m_InteStateListener.release();
    m_InteStateListener = std::move(status);
    return;
  }
  // With the listener emptied, later interstitial events are still logged but call no script.
  m_InteStateListener = luabind::LuaFunction();
  if (status.isFunction()) {
    adLog("unavailable");
    callBack(status, "status", std::string("unavailable"));
  }
  // Counts apart from the rewarded tries, though against the same limit.
  if (++tryInteTimes >= maxTryTimes) {
    loadInteTimes = 3;
    PrepareIntes();
    tryInteTimes = 0;
  }
}

// Overwrites the state taken at initialisation, and records the choice even when there is no
// service to pass it to.
void InteAdManager::ConsentInitialize(bool allowed) {
  if (auto* ads = adService()) ads->setHasUserConsent(allowed);
  sdkInitializedState = allowed ? 1 : 0;
}

// The caller's exponent and stamp change only on success; a refused request is dropped, not
// queued. Starting from exponent 1 and stamp -100, a call at time 0 passes (100 >= 2), the next
// needs 4 seconds and later ones 8.
bool InteAdManager::PassBackOff(int& exponent, float& stamp) {
  const float now = static_cast<float>(engine::Runtime::current().time().time);
  if (now - stamp < std::ldexp(1.0f, exponent)) return false;
  stamp = now;
  // Growth stops at 3, which caps the wait at 8 seconds.
  if (exponent <= 2) ++exponent;
  return true;
}

void InteAdManager::PrepareAds() {
  // The back-off is spent before the service is looked up, so the stamp moves on even when there
  // is no service to ask.
  if (!PassBackOff(loadTimes, lastTryStamp)) return;
  if (auto* ads = adService()) ads->loadRewardedAd(rewardedUnit());
}

void InteAdManager::PrepareIntes() {
  if (!PassBackOff(loadInteTimes, lastInteTryStamp)) return;
  if (auto* ads = adService()) ads->loadInterstitial(interstitialUnit());
}

void InteAdManager::OnApplicationPause(bool pause) {
  if (auto* ads = adService()) ads->onApplicationPause(pause);
}

}  // namespace morvane
