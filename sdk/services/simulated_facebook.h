#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/social_profile.h"

namespace morvane::sdk {

// The access token the social SDK holds after a login.
struct FacebookAccessToken {
  std::string token;
  std::string userId;
  std::vector<std::string> permissions;
};

// What a login, share, request or payment dialog hands back. `present` false: the SDK gave no
// result object at all.
struct FacebookDialogResult {
  bool present = true;
  std::string error;  // non-empty: the dialog failed with this text
  std::int64_t errorCode = 0;
  bool cancelled = false;
  std::string raw;  // the raw result text (JSON), empty when there is none
  std::vector<std::pair<std::string, std::string>> fields;  // the result's dictionary
  std::string requestId;                                    // app requests
  std::vector<std::string> recipients;                      // app requests
};

struct FacebookAppRequest {
  std::string message;
  std::vector<std::string> to;  // preset recipients; empty: the player picks
  std::string filter;           // "app_non_users", or empty
  std::string title;
};

// The social SDK stand-in: start, login with permissions, the token and user id from the profile,
// the share, app request and web payment dialogs, app events. Results arrive on the main thread
// after the profile's delay, as the profile's outcome says (or the outcome a control call set for
// the next one). Every call and result is journaled under "facebook"; the access token only
// masked. Graph requests are not made here: the host sends them over HTTP with token().
class SimulatedFacebook {
 public:
  using Done = std::function<void(const FacebookDialogResult&)>;

  SimulatedFacebook(FacebookProfile profile, Journal& journal, ServiceDeliveryQueue& mainThread);

  // Starts the SDK; `done` runs once it finished (started or not, see isInitialized).
  void init(std::function<void()> done);
  bool isInitialized() const { return initialized_; }
  void logIn(const std::vector<std::string>& permissions, Done done);
  void logOut();
  bool isLoggedIn() const { return token_.has_value(); }
  // The current token, or null when logged out.
  const FacebookAccessToken* token() const { return token_ ? &*token_ : nullptr; }
  void shareLink(const std::string& url, Done done);
  void appRequest(const FacebookAppRequest& request, Done done);
  void pay(const std::string& product, const std::string& action, int quantity, Done done);
  void logAppEvent(const std::string& name, std::optional<double> valueToSum,
                   const std::vector<std::pair<std::string, std::string>>& parameters);

  // The control tests and scripts use: the next dialog of that kind ("login", "share",
  // "invite", "payment") ends this way instead of the profile's outcome; false for an unknown
  // kind or outcome.
  bool setNextOutcome(const std::string& kind, const std::string& outcome);
  // The app events logged so far, as "name" or "name=value".
  const std::vector<std::string>& appEvents() const { return appEvents_; }
  // The profile's token, for masking it wherever host text might carry it.
  const std::string& profileToken() const { return profile_.token; }

  // The outcomes each dialog kind knows.
  static bool knownOutcome(const std::string& kind, const std::string& outcome);

 private:
  std::string outcomeFor(const std::string& kind, const std::string& configured);
  void deliver(Done done, FacebookDialogResult result, const std::string& what);

  FacebookProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  bool initialized_ = false;
  std::optional<FacebookAccessToken> token_;
  std::map<std::string, std::string> nextOutcome_;
  std::vector<std::string> appEvents_;
  std::uint64_t nextPayment_ = 1;
};

}  // namespace morvane::sdk
