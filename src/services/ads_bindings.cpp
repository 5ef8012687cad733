// Binding of the ad manager, the offerwall bridge and the ad stand-in's control.
#include "src/services/ads_bindings.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "luabind/luabind.h"
#include "sdk/services/services.h"
#include "src/services/dt_offer_wall.h"
#include "src/services/inte_ad_manager.h"

namespace morvane {
namespace {

using luabind::Class;
using luabind::defaults;
using luabind::LuaFunction;

// Exposes the ad manager as a singleton: scripts get the instance from getInstance and call
// everything else on it. The counters and time stamps are bound read-only, so scripts can watch
// the retry and back-off state but cannot disturb it.
void bindAdManager(luabind::Interpreter& lua) {
  using M = InteAdManager;
  // MaxTryTimes reads the maxTryTimes member directly but writes through the manager's method of
  // the same name as the property, so any handling in that method also applies to script writes.
  // The defaults fill trailing arguments with empty LuaFunctions: a script that passes only a
  // status callback to showRewardedVideo leaves the music and success callbacks empty.
  Class<M>(lua, "InteAdManager")
      .staticMethod("getInstance", [] { return &M::getInstance(); })
      .doc("The ad manager, created (and the ad service started) on first use")
      .method("InitializedState", &M::InitializedState)
      .doc("-1 until the ad service is up; then 1 (ads allowed) or 0 (consent needed)")
      .method("ConsentInitialize", &M::ConsentInitialize)
      .doc("Passes the player's consent to the ad service")
      .property(
          "MaxTryTimes", [](M& m) { return m.maxTryTimes; },
          [](M& m, int value) { m.MaxTryTimes(value); })
      .doc("Unavailable show attempts that force a load request")
      .method("PrepareAds", &M::PrepareAds)
      .doc("Requests a rewarded video, unless the last request was too recent")
      .method("PrepareIntes", &M::PrepareIntes)
      .doc("Requests an interstitial, unless the last request was too recent")
      .method("isAvailable", &M::isAvailable)
      .doc("True when a rewarded video is ready (false before the ad service is up)")
      .method("isInteAvailable", &M::isInteAvailable)
      .doc("True when an interstitial is ready (false before the ad service is up)")
      .method("showRewardedVideo", &M::showRewardedVideo,
              defaults(LuaFunction(), LuaFunction(), LuaFunction()))
      .doc("Shows a rewarded video (status, music and success callbacks, each optional)")
      .method("showInterstitial", &M::showInterstitial, defaults(LuaFunction(), LuaFunction()))
      .doc("Shows an interstitial (status and success callbacks, each optional)")
      .readonlyField("sdkInitializedState", &M::sdkInitializedState)
      .doc("As InitializedState")
      .readonlyField("isRewardedVideoShowing", &M::isRewardedVideoShowing)
      .doc("True while a rewarded video is on screen")
      .readonlyField("tryTimes", &M::tryTimes)
      .doc("Unavailable rewarded show attempts since the last forced load")
      .readonlyField("tryInteTimes", &M::tryInteTimes)
      .doc("Unavailable interstitial show attempts since the last forced load")
      .readonlyField("loadTimes", &M::loadTimes)
      .doc("The rewarded load back-off exponent (waits of 2^loadTimes seconds)")
      .readonlyField("loadInteTimes", &M::loadInteTimes)
      .doc("The interstitial load back-off exponent")
      .readonlyField("lastTryStamp", &M::lastTryStamp)
      .doc("Game time of the last rewarded load request")
      .readonlyField("lastInteTryStamp", &M::lastInteTryStamp)
      .doc("Game time of the last interstitial load request");
}

void bindOfferWall(luabind::Interpreter& lua) {
  // An empty type that gives the class builder something to be instantiated with. Only static
  // methods are bound on it, so no object of it is ever needed.
  struct OfferWallTag {};
  Class<OfferWallTag>(lua, "DTOfferWall")
      .staticMethod("Init", &DTOfferWall::Init)
      .doc("Starts the offerwall service (launch calls it)")
      .staticMethod("setUserId", &DTOfferWall::setUserId)
      .doc("Passes the player id to the offerwall service")
      .staticMethod("ShowOfferwall", &DTOfferWall::ShowOfferwall)
      .doc("Opens the offer wall for a placement name");
}

// Looks the services up on each call instead of keeping a pointer, so a script function called
// before they exist, or after they are gone, sees null. Both callers below test for that.
sdk::SimulatedAdMediation* adsStandIn() {
  auto* services = sdk::Services::currentOrNull();
  return services ? &services->adsControl() : nullptr;
}

// An unknown kind name is a Lua error naming it.
sdk::AdKind kindNamed(const std::string& name) {
  // The result converts to false for an unknown name, so it must be tested before it is
  // dereferenced. A name such as "xyz" ends in the message: StandIn.Ads: unknown ad kind "xyz"
  // (rewarded or interstitial).
  auto kind = sdk::adKindFromName(name);
  if (!kind)
    throw std::invalid_argument("StandIn.Ads: unknown ad kind \"" + name +
                                "\" (rewarded or interstitial)");
  return *kind;
}

// Lets scripts observe the simulated ad service; both functions only query it. The tag type plays
// the same part as in bindOfferWall.
void bindAdsStandIn(luabind::Interpreter& lua) {
  struct AdsStandInTag {};
  Class<AdsStandInTag>(lua, "StandIn.Ads")
      .staticMethod("LoadRequests",
                    [](const std::string& kind) {
                      auto* ads = adsStandIn();
                      // The kind name is resolved only when the services exist. Without them the
                      // result is an empty list, even for a name that would otherwise raise an
                      // error.
                      return ads ? ads->loadRequestTimes(kindNamed(kind)) : std::vector<double>{};
                    })
      .doc("Game time of each load request of the kind (rewarded, interstitial), in order")
      .staticMethod("Showing",
                    [](const std::string& kind) {
                      auto* ads = adsStandIn();
                      // The && stops at a null pointer, so without services the answer is false
                      // and the kind name is not checked.
                      return ads && ads->showing(kindNamed(kind));
                    })
      .doc("True while an ad of the kind is on screen");
}

}  // namespace

// The three binders have internal linkage, so this is their only way in; a further ad-related
// binder in the unnamed namespace has to be called from here to take effect.
void bindAdsClasses(luabind::Interpreter& lua) {
  bindAdManager(lua);
  bindOfferWall(lua);
  bindAdsStandIn(lua);
}

}  // namespace morvane
