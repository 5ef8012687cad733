/*
 * Plays out ad loading and showing from profile data, with no ad network behind it. Requests are
 * journaled at once, while their outcomes are posted to the delivery queue and reach the
 * subscribed handlers later through report(). Rewarded and interstitial ads each have their own
 * Unit, so the load counter and the ready and showing flags of one kind do not affect the other. A
 * load has to be delivered before show() can succeed, and a show that goes ahead uses that load
 * up. The queued lambdas hold this, so the object must still exist when they run.
 */
#include "sdk/services/simulated_ad_mediation.h"

#include <algorithm>
#include <string_view>

#include "engine/runtime.h"

namespace morvane::sdk {

SimulatedAdMediation::SimulatedAdMediation(AdsProfile profile, Journal& journal,
                                           ServiceDeliveryQueue& mainThread)
    : profile_(profile), journal_(journal), mainThread_(mainThread) {
  unit(AdKind::Rewarded).profile = profile_.rewarded;
  unit(AdKind::Interstitial).profile = profile_.interstitial;
}

// The handler is looked up when initialization is delivered, so one set after initializeSdk() but
// before the delay ends is still called. One set later gets no replay.
void SimulatedAdMediation::setInitializedHandler(InitializedHandler handler) {
  journal_.call("ads", "setInitializedHandler", {handler ? "set" : "none"});
  onInitialized_ = std::move(handler);
}

void SimulatedAdMediation::setSdkKey(const std::string& key) {
  journal_.call("ads", "setSdkKey", {Journal::mask(key)});
}

void SimulatedAdMediation::initializeSdk() {
  journal_.call("ads", "initializeSdk");
  // The flag is not cleared again, so a repeated call is journaled but posts no second completion.
  if (initializing_) return;
  initializing_ = true;
  mainThread_.post(
      [this] {
        // Set before the handler runs, so sdkInitialized() already answers true inside it.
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
  load(AdKind::Rewarded, adUnitId);
}

void SimulatedAdMediation::loadInterstitial(const std::string& adUnitId) {
  journal_.call("ads", "loadInterstitial", {adUnitId});
  load(AdKind::Interstitial, adUnitId);
}

void SimulatedAdMediation::onApplicationPause(bool paused) {
  journal_.call("ads", "onApplicationPause", {paused ? "true" : "false"});
}

// Replaces the kind's whole set of handlers. Events already queued go to whichever set is in place
// when they are delivered.
void SimulatedAdMediation::setAdEvents(AdKind kind, AdEvents events) {
  journal_.call("ads", "setAdEvents", {std::string(adKindName(kind))});
  unit(kind).events = std::move(events);
}

void SimulatedAdMediation::load(AdKind kind, const std::string& adUnitId) {
  auto& u = unit(kind);
  u.requests.push_back(engine::Runtime::current().time().time);
  const auto& loads = u.profile.loads;
  // The outcome is fixed at request time, so overlapping requests keep their own. With {"Loaded",
  // "NoFill"} the first request loads, and the second and all later ones get NoFill. The list
  // needs at least one entry.
  const std::string outcome = loads[std::min(u.loadsTaken++, loads.size() - 1)];
  mainThread_.post(
      [this, kind, adUnitId, outcome] {
        if (outcome == "Loaded") {
          // Set before reporting, so an onLoaded handler can call show() straight away.
          unit(kind).ready = true;
          report(kind, "onAdLoaded", adUnitId);
        } else {
          report(kind, "onAdLoadFailed", adUnitId, {outcome});
        }
      },
      u.profile.loadDelay);
}

void SimulatedAdMediation::show(AdKind kind, const std::string& adUnitId) {
  journal_.call("ads", "show", {std::string(adKindName(kind)), adUnitId});
  auto& u = unit(kind);
  // When an ad is on screen its code wins, and a next ad loaded meanwhile stays ready.
  if (!u.ready || u.showing) {
    const std::string code = u.showing ? "FullscreenAdAlreadyShowing" : "FullscreenAdNotReady";
    mainThread_.post([this, kind, adUnitId, code] {
      report(kind, "onAdDisplayFailed", adUnitId, {code, std::string()});
    });
    return;
  }
  // The loaded ad is spent here, even when the display error below then stops it from appearing.
  u.ready = false;
  if (!u.profile.displayError.empty()) {
    mainThread_.post([this, kind, adUnitId] {
      const auto& p = unit(kind).profile;
      report(kind, "onAdDisplayFailed", adUnitId, {p.displayError, p.network});
    });
    return;
  }
  u.showing = true;
  const double duration = u.profile.duration;
  mainThread_.post([this, kind, adUnitId] { report(kind, "onAdDisplayed", adUnitId); });
  // With a duration of 2.0 the click comes at 1.0, and both the reward and the closing at 2.0, the
  // reward being posted first.
  if (u.profile.click)
    mainThread_.post([this, kind, adUnitId] { report(kind, "onAdClicked", adUnitId); },
                     duration / 2);
  if (kind == AdKind::Rewarded)
    mainThread_.post([this, kind, adUnitId] { report(kind, "onAdRewarded", adUnitId); }, duration);
  mainThread_.post(
      [this, kind, adUnitId] {
        // Cleared before reporting, so an onHidden handler can show the next ad if one is ready.
        unit(kind).showing = false;
        report(kind, "onAdHidden", adUnitId);
      },
      duration);
}

void SimulatedAdMediation::report(AdKind kind, const char* event, const std::string& adUnitId,
                                  std::vector<std::string> detail) {
  std::vector<std::string> args{std::string(adKindName(kind)), adUnitId};
  args.insert(args.end(), detail.begin(), detail.end());
  journal_.event("ads", event, std::move(args));
  const AdEvents e = unit(kind).events;  // a handler may subscribe anew
  // A string_view makes the comparisons below go by text instead of by pointer. Failure events
  // must bring their detail, one entry for a load and two for a display, because at() throws
  // otherwise; show() therefore passes an empty network name when no ad was ready.
  const std::string_view name(event);
  if (name == "onAdLoaded" && e.onLoaded) e.onLoaded(adUnitId);
  if (name == "onAdLoadFailed" && e.onLoadFailed) e.onLoadFailed(adUnitId, detail.at(0));
  if (name == "onAdDisplayed" && e.onDisplayed) e.onDisplayed(adUnitId);
  if (name == "onAdClicked" && e.onClicked) e.onClicked(adUnitId);
  if (name == "onAdRewarded" && e.onRewarded) e.onRewarded(adUnitId);
  if (name == "onAdHidden" && e.onHidden) e.onHidden(adUnitId);
  if (name == "onAdDisplayFailed" && e.onDisplayFailed)
    e.onDisplayFailed(adUnitId, detail.at(0), detail.at(1));
}

}  // namespace morvane::sdk
