#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::sdk {

// Whether the player must be asked for consent before ads are personalised.
enum class ConsentDialogState { Unknown = 0, Applies = 1, DoesNotApply = 2 };
std::string_view consentDialogStateName(ConsentDialogState state);
std::optional<ConsentDialogState> consentDialogStateFromName(std::string_view name);

// The two kinds of full-screen ad.
enum class AdKind { Rewarded, Interstitial };
std::string_view adKindName(AdKind kind);  // "rewarded", "interstitial"
std::optional<AdKind> adKindFromName(std::string_view name);

// The mediation service's error code names ("NoFill", "NetworkError", ...), in its order.
const std::vector<std::string_view>& adErrorCodeNames();
bool isAdErrorCode(std::string_view name);

// What happens to the ads of one kind (main thread). Any may be empty; onRewarded is heard only
// for rewarded videos.
struct AdEvents {
  std::function<void(const std::string& adUnitId)> onLoaded;
  std::function<void(const std::string& adUnitId, const std::string& errorCode)> onLoadFailed;
  std::function<void(const std::string& adUnitId)> onDisplayed;
  std::function<void(const std::string& adUnitId)> onClicked;
  std::function<void(const std::string& adUnitId)> onRewarded;
  std::function<void(const std::string& adUnitId)> onHidden;
  std::function<void(const std::string& adUnitId, const std::string& errorCode,
                     const std::string& network)>
      onDisplayFailed;
};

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
  // Subscribes to the events of one kind (replacing earlier handlers).
  virtual void setAdEvents(AdKind kind, AdEvents events) = 0;
  // Whether an ad of the kind has loaded and not been shown yet.
  virtual bool isReady(AdKind kind) const = 0;
  // Shows the loaded ad of the kind; without one the display fails ("FullscreenAdNotReady").
  virtual void show(AdKind kind, const std::string& adUnitId) = 0;
  // The application went to the background (true) or came back (false).
  virtual void onApplicationPause(bool paused) = 0;
};

}  // namespace morvane::sdk
