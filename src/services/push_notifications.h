#pragma once

#include <string>

#include "engine/task.h"

namespace morvane::engine {
class Component;
}

namespace morvane::sdk {
struct PushMessage;
}

namespace morvane {

// Push messages and the registration token: messages reach "PGame"."OnEvent" as notifications
// once the scripts can take them, and the token goes out as the "FCM_TOKEN" message.
class PushNotifications {
 public:
  // Tasks run on `host`; `openedAt` is the real time of the last start or resume, read as each
  // message arrives (messages soon after it count as the local notification that opened the app).
  PushNotifications(engine::Component& host, const double& openedAt);

  // Handlers the messaging service calls on the main thread.
  void OnMessageReceived(const sdk::PushMessage& message);
  void OnTokenReceived(const std::string& token);
  // The token; asks the service for it while none has come.
  std::string FCM_TOKEN();
  // Hands ("OnNotification", kind, content) to "PGame"."OnEvent" once the scripts can take it.
  void DeliverNotification(std::string kind, std::string content);
  // Less than 2 seconds of real time since the last start or resume: a message now opened the app.
  bool withinOpeningWindow() const;
  const std::string& token() const { return token_; }

 private:
  engine::Task deliveryTask(std::string kind, std::string content);
  engine::Task tokenRequestTask();

  engine::Component& host_;
  const double& openedAt_;
  std::string token_;
};

}  // namespace morvane
