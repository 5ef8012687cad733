/*
 * Simulates the social SDK's start, login, dialogs and app events without any network traffic.
 * Each dialog method journals its call, takes its outcome from outcomeFor, builds a
 * FacebookDialogResult at once and passes it to deliver, which journals and hands it over after
 * the profile's delay. An outcome set through setNextOutcome is used up by the next dialog of its
 * kind. The login state changes at the time of the call, ahead of the delayed callback, while the
 * initialized flag changes only when the delayed start task runs.
 */
#include "sdk/services/simulated_facebook.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace morvane::sdk {

namespace {

using facebook_json = nlohmann::ordered_json;

// Joins without a trailing separator: "a" and "b" give "a,b", and an empty list gives empty text.
std::string facebookJoined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Writes compact JSON. The replace handler swaps invalid UTF-8 for the replacement character,
// where the default would throw on text that came from the host.
std::string facebookJsonText(const facebook_json& value) {
  return value.dump(-1, ' ', false, facebook_json::error_handler_t::replace);
}

// The order of the checks decides the text: an error hides the cancelled flag, so a cancelled
// payment, which sets an error, is journaled as "error: User canceled the order".
std::string describeDialog(const FacebookDialogResult& r) {
  if (!r.present) return "no result";
  if (!r.error.empty()) return "error: " + r.error;
  if (r.cancelled) return "cancelled";
  return r.raw.empty() ? "empty" : "success";
}

}  // namespace

SimulatedFacebook::SimulatedFacebook(FacebookProfile profile, Journal& journal,
                                     ServiceDeliveryQueue& mainThread)
    : profile_(std::move(profile)), journal_(journal), mainThread_(mainThread) {}

// "Empty" and "Null" exist for login alone, since that is the one dialog here that can return a
// result without content or no result.
bool SimulatedFacebook::knownOutcome(const std::string& kind, const std::string& outcome) {
  const bool dialog = outcome == "Success" || outcome == "Cancelled" || outcome == "Error";
  if (kind == "login") return dialog || outcome == "Empty" || outcome == "Null";
  if (kind == "share" || kind == "invite" || kind == "payment") return dialog;
  return false;
}

// A rejected pair leaves an earlier override in place; a valid one replaces the override already
// waiting for that kind.
bool SimulatedFacebook::setNextOutcome(const std::string& kind, const std::string& outcome) {
  if (!knownOutcome(kind, outcome)) return false;
  nextOutcome_[kind] = outcome;
  return true;
}

// Removes the override as it is read, so the dialog after that falls back to the configured
// outcome.
std::string SimulatedFacebook::outcomeFor(const std::string& kind, const std::string& configured) {
  auto it = nextOutcome_.find(kind);
  if (it == nextOutcome_.end()) return configured;
  std::string outcome = std::move(it->second);
  nextOutcome_.erase(it);
  return outcome;
}

// Shared last step of the four dialogs. The closure owns copies of the callback, result and event
// name, because the caller's arguments are gone by the time it runs. The journal entry precedes
// the callback, so whatever the callback triggers is recorded after it.
void SimulatedFacebook::deliver(Done done, FacebookDialogResult result, const std::string& what) {
  mainThread_.post(
      [this, done = std::move(done), result = std::move(result), what] {
        journal_.event("facebook", what, {describeDialog(result)});
        if (done) done(result);
      },
      profile_.delay);
}

void SimulatedFacebook::init(std::function<void()> done) {
  journal_.call("facebook", "init");
  mainThread_.post(
      [this, done = std::move(done)] {
        // Until this task runs, isInitialized stays false. With startFails set it remains false
        // afterwards, yet the callback still runs, so callers have to check the flag.
        initialized_ = !profile_.startFails;
        journal_.event("facebook", "initialized", {initialized_ ? "true" : "false"});
        if (done) done();
      },
      profile_.delay);
}

void SimulatedFacebook::logIn(const std::vector<std::string>& permissions, Done done) {
  journal_.call("facebook", "logInWithReadPermissions", {facebookJoined(permissions)});
  const std::string outcome = outcomeFor("login", profile_.login);
  // "Empty" matches none of the branches below and goes out as this default: present, with no
  // error and no text.
  FacebookDialogResult result;
  if (outcome == "Null") {
    result.present = false;
  } else if (outcome == "Error") {
    result.error = profile_.loginError;
    result.raw = facebookJsonText({{"error", profile_.loginError}});
  } else if (outcome == "Cancelled") {
    result.cancelled = true;
    result.raw = facebookJsonText({{"cancelled", true}, {"callback_id", "1"}});
  } else if (outcome == "Success") {
    // Granted: what was asked and the profile allows, in the order asked.
    FacebookAccessToken token{profile_.token, profile_.userId, {}};
    // Permissions the profile lacks are dropped without an error. Asking for "email" and "friends"
    // where the profile has "friends" and "likes" grants just "friends"; the login succeeds even
    // if nothing is granted.
    for (const auto& p : permissions)
      if (std::find(profile_.permissions.begin(), profile_.permissions.end(), p) !=
          profile_.permissions.end())
        token.permissions.push_back(p);
    // The raw text carries no token: whatever prints it cannot leak it.
    result.raw = facebookJsonText({{"user_id", token.userId},
                                   {"granted_permissions", facebookJoined(token.permissions)},
                                   {"callback_id", "1"}});
    // Moved last, since the raw text above still reads from it. The token is in place before the
    // callback runs, and the other outcomes leave an earlier login untouched.
    token_ = std::move(token);
  }
  deliver(std::move(done), std::move(result), "loginResult");
}

void SimulatedFacebook::logOut() {
  journal_.call("facebook", "logOut");
  // Takes effect at once, with no delayed result. Pointers obtained from token() must not be used
  // after this.
  token_.reset();
}

void SimulatedFacebook::shareLink(const std::string& url, Done done) {
  journal_.call("facebook", "shareLink", {url});
  // The profile's outcome isn't checked against knownOutcome here: whatever is neither "Error" nor
  // "Cancelled" ends in the success branch. The same holds for requests and payments.
  const std::string outcome = outcomeFor("share", profile_.share);
  FacebookDialogResult result;
  if (outcome == "Error") {
    result.error = "simulated share failure";
  } else if (outcome == "Cancelled") {
    result.cancelled = true;
    result.raw = facebookJsonText({{"cancelled", true}});
  } else {
    // The post id is built from the profile's user, so user "42" gets "42_1" for every share.
    result.raw = facebookJsonText({{"postId", profile_.userId + "_1"}});
  }
  deliver(std::move(done), std::move(result), "shareResult");
}

void SimulatedFacebook::appRequest(const FacebookAppRequest& request, Done done) {
  journal_.call("facebook", "appRequest",
                {request.message, facebookJoined(request.to), request.filter, request.title});
  const std::string outcome = outcomeFor("invite", profile_.invite);
  FacebookDialogResult result;
  if (outcome == "Error") {
    result.error = "simulated app request failure";
  } else if (outcome == "Cancelled") {
    result.cancelled = true;
    result.raw = facebookJsonText({{"cancelled", true}});
  } else {
    result.requestId = profile_.requestId;
    // With no preset recipients, the profile's list stands in for the player's choice in the
    // dialog.
    result.recipients = request.to.empty() ? profile_.inviteRecipients : request.to;
    result.raw = facebookJsonText(
        {{"request", result.requestId}, {"to", facebookJoined(result.recipients)}});
  }
  deliver(std::move(done), std::move(result), "appRequestResult");
}

void SimulatedFacebook::pay(const std::string& product, const std::string& action, int quantity,
                            Done done) {
  journal_.call("facebook", "pay", {product, action, std::to_string(quantity)});
  const std::string outcome = outcomeFor("payment", profile_.payment);
  FacebookDialogResult result;
  if (outcome == "Error") {
    result.error = "simulated payment failure";
    result.errorCode = 1383001;
  } else if (outcome == "Cancelled") {
    // The payment dialog reports a cancel as an error, with its own code.
    result.error = "User canceled the order";
    result.errorCode = 1383010;
  } else {
    // The counter advances on success only: after one paid, one cancelled and one more paid order,
    // the ids are sim-payment-1 and sim-payment-2.
    result.fields = {{"payment_id", "sim-payment-" + std::to_string(nextPayment_++)},
                     {"product", product},
                     {"quantity", std::to_string(quantity)}};
    // The ordered JSON type keeps the fields in the sequence they were listed. Values stay
    // strings, so a quantity of 3 is written as "3".
    facebook_json raw = facebook_json::object();
    for (const auto& [k, v] : result.fields) raw[k] = v;
    result.raw = facebookJsonText(raw);
  }
  deliver(std::move(done), std::move(result), "payResult");
}

void SimulatedFacebook::logAppEvent(
    const std::string& name, std::optional<double> valueToSum,
    const std::vector<std::pair<std::string, std::string>>& parameters) {
  // A missing value still takes up the second argument as empty text, which keeps the parameters
  // starting at the third.
  std::vector<std::string> args{name, valueToSum ? std::to_string(*valueToSum) : ""};
  for (const auto& [k, v] : parameters) args.push_back(k + "=" + v);
  journal_.call("facebook", "logAppEvent", args);
  // std::to_string writes six decimals, so "purchase" with 4.99 is stored as "purchase=4.990000".
  // The parameters go to the journal alone.
  appEvents_.push_back(valueToSum ? name + "=" + std::to_string(*valueToSum) : name);
}

}  // namespace morvane::sdk
