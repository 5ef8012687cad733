#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/async_operation.h"

namespace morvane::sdk {

// What the push/analytics service's dependency check reports. Available is 0; the rest say why
// the service cannot run on this device.
enum class DependencyStatus {
  Available = 0,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdateRequired,
  UnavailableUpdating,
  UnavailableOther,
};
std::string_view dependencyStatusName(DependencyStatus status);
// The status of that name, if there is one.
std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name);
// Every name, in value order, for messages.
const std::vector<std::string_view>& dependencyStatusNames();

struct PushNotification {
  std::string title;
  std::string body;
};

// A push message as the service delivers it.
struct PushMessage {
  std::string from;  // the sender; may be empty
  std::optional<PushNotification> notification;
  std::string link;
  std::vector<std::pair<std::string, std::string>> data;  // in the order sent
};

// A request for the current registration token; done on the main thread once the service answers
// (the token may be empty when the service has none).
class TokenRequest : public engine::AsyncOperation {
 public:
  const std::string& token() const { return token_; }
  void complete(std::string token) {
    token_ = std::move(token);
    markDone();
  }

 private:
  std::string token_;
};

// Push messaging and analytics. The dependency check completes on a worker thread; messages and
// tokens are delivered on the main thread. Every member may be called from any thread.
class PushMessaging {
 public:
  using Continuation = std::function<void(DependencyStatus)>;
  using MessageHandler = std::function<void(const PushMessage&)>;
  using TokenHandler = std::function<void(const std::string& token)>;

  virtual ~PushMessaging() = default;

  // Checks (and where it can, fixes) what the service needs on the device; the continuation runs
  // once with the result, on a worker thread.
  virtual void checkAndFixDependenciesAsync(Continuation continuation) = 0;
  // Turns analytics collection on or off; throws std::runtime_error when the service refuses.
  virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
  // Installs the handler of incoming messages (replacing any earlier one).
  virtual void setMessageHandler(MessageHandler handler) = 0;
  // Installs the handler of new registration tokens (replacing any earlier one); the service
  // delivers its token after this.
  virtual void setTokenHandler(TokenHandler handler) = 0;
  // Asks for the current token; poll the request from the main thread.
  virtual std::shared_ptr<const TokenRequest> getTokenAsync() = 0;
  // Whether the service registers its token by itself at start.
  virtual bool tokenRegistrationOnInitEnabled() const = 0;
};

}  // namespace morvane::sdk
