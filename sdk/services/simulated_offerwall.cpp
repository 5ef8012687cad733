/*
 * Simulates an offerwall as a chain of queued steps: show posts a task that reports either a
 * failure or the opening, and the opening in turn posts the closing. Each step journals its event
 * and then calls the listener's callback if there is one.
 */
#include "sdk/services/simulated_offerwall.h"

namespace morvane::sdk {

namespace {
const char* levelName(Offerwall::LogLevel level) {
  switch (level) {
    case Offerwall::LogLevel::Verbose:
      return "Verbose";
    case Offerwall::LogLevel::Info:
      return "Info";
    case Offerwall::LogLevel::Warning:
      return "Warning";
    case Offerwall::LogLevel::Error:
      return "Error";
  }
  // Reached only for a value outside the four enumerators, such as one made by a cast.
  return "Verbose";
}
}  // namespace

SimulatedOfferwall::SimulatedOfferwall(OfferwallProfile profile, Journal& journal,
                                       ServiceDeliveryQueue& mainThread)
    : profile_(std::move(profile)), journal_(journal), mainThread_(mainThread) {}

void SimulatedOfferwall::setLogLevel(LogLevel level) {
  journal_.call("offerwall", "setLogLevel", {levelName(level)});
}

void SimulatedOfferwall::setListener(OfferwallListener listener) {
  journal_.call("offerwall", "setListener");
  // Queued steps read this member when they run, so a listener replaced while the wall is open
  // receives the closing.
  listener_ = std::move(listener);
}

void SimulatedOfferwall::start(const std::string& appId) {
  journal_.call("offerwall", "start", {appId});
  started_ = true;
}

void SimulatedOfferwall::setUserId(const std::string& userId) {
  journal_.call("offerwall", "setUserId", {userId});
}

void SimulatedOfferwall::show(const std::string& placement) {
  journal_.call("offerwall", "show", {placement});
  // Settled at the time of the call: a start that follows before the queued task runs doesn't
  // rescue this show. "NotStarted" takes precedence over the profile's error.
  const std::string error = !started_ ? "NotStarted" : profile_.showError;
  mainThread_.post([this, placement, error] {
    if (!error.empty()) {
      journal_.event("offerwall", "onFailedToShow", {placement, error});
      if (listener_.onFailedToShow) listener_.onFailedToShow(placement, error);
      return;
    }
    journal_.event("offerwall", "onShown", {placement});
    if (listener_.onShown) listener_.onShown(placement);
    // Posted from inside the opening step, so a closing can't come before its opening and a failed
    // show has none.
    mainThread_.post(
        [this, placement] {
          journal_.event("offerwall", "onClosed", {placement});
          if (listener_.onClosed) listener_.onClosed(placement);
        },
        profile_.showDuration);
  });
}

}  // namespace morvane::sdk
