#pragma once

#include <memory>
#include <string>

#include "luabind/ref.h"
#include "sdk/services/ad_mediation.h"

namespace morvane {

// Rewarded videos and interstitials through the ad-mediation service: the service is keyed and
// started; once it reports itself initialised the consent state is taken, the ad events are
// subscribed and a rewarded video is requested. Load requests back off on the game clock; each
// show hands the scripts' status, music and success callbacks what happens to the ad.
// Process-wide, main thread.
class InteAdManager {
 public:
  // Creates the manager on first use.
  static InteAdManager& getInstance();
  // Drops the manager (shutdown, tests); the next getInstance makes a fresh one.
  static void ReleaseInstance();
  static bool HasInstance();

  struct Key {
   private:
    friend class InteAdManager;
    Key() = default;
  };
  explicit InteAdManager(Key);
  ~InteAdManager();
  InteAdManager(const InteAdManager&) = delete;
  InteAdManager& operator=(const InteAdManager&) = delete;

  int InitializedState() const { return sdkInitializedState; }
  void ConsentInitialize(bool allowed);
  void MaxTryTimes(int value) { maxTryTimes = value; }
  // Load requests, each subject to the growing wait since the previous one.
  void PrepareAds();
  void PrepareIntes();
  // Relays the application's pause (true) and resume (false) to the service.
  void OnApplicationPause(bool pause);
  // False until the service reports itself initialised; then whether an ad is ready.
  bool isAvailable() const;
  bool isInteAvailable() const;
  // Any callback may be empty (nil), in which case its call is skipped.
  void showRewardedVideo(luabind::LuaFunction status, luabind::LuaFunction music,
                         luabind::LuaFunction success);
  void showInterstitial(luabind::LuaFunction status, luabind::LuaFunction success);

  int sdkInitializedState = -1;
  bool isRewardedVideoShowing = false;
  int tryTimes = 0;
  int tryInteTimes = 0;
  int maxTryTimes = 0;
  int loadTimes = 1;
  int loadInteTimes = 1;
  float lastTryStamp = -100;
  float lastInteTryStamp = -100;
  luabind::LuaFunction m_videoStateListener;
  luabind::LuaFunction m_InteStateListener;
  luabind::LuaFunction m_control_bgm;

 private:
  void OnSdkInitialized(sdk::ConsentDialogState state);
  void subscribeAdEvents(sdk::AdMediation& ads);
  // The ad events' effects (log line first, then the stored callbacks).
  void onVideoFailed(const std::string& logLine);
  void onVideoEnded(const std::string& logLine, bool prepare);
  // One back-off step: true (and the stamp and exponent moved on) when 2^exponent seconds of
  // game time have passed since the stamp.
  static bool PassBackOff(int& exponent, float& stamp);

  // Shared with the service's handler, which must not reach a released manager.
  std::shared_ptr<InteAdManager*> self_;
};

}  // namespace morvane
