#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::sdk {

// Whether the player must be asked for consent before ads are personalised.
enum class ConsentDialogState { Unknown = 0, Applies = 1, DoesNotApply = 2 };
std::string_view consentDialogStateName(ConsentDialogState state);
std::optional<ConsentDialogState> consentDialogStateFromName(std::string_view name);

// Ad mediation: rewarded videos and interstitials. Events arrive on the main thread.
class AdMediation {
 public:
  using InitializedHandler = std::function<void(ConsentDialogState)>;

  virtual ~AdMediation() = default;
  // Subscribes to the "initialised" event (replacing an earlier handler).
  virtual void setInitializedHandler(InitializedHandler handler) = 0;
  virtual void setSdkKey(const std::string& key) = 0;
  // Starts the service without ad units; the initialised event follows.
  virtual void initializeSdk() = 0;
  virtual bool sdkInitialized() const = 0;
  virtual void setHasUserConsent(bool consent) = 0;
  virtual void loadRewardedAd(const std::string& adUnitId) = 0;
  virtual void loadInterstitial(const std::string& adUnitId) = 0;
  // The application went to the background (true) or came back (false).
  virtual void onApplicationPause(bool paused) = 0;
};

}  // namespace morvane::sdk
