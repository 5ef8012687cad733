#pragma once

#include <string>

#include "engine/component.h"
#include "engine/tracked.h"
#include "src/services/push_notifications.h"

namespace morvane {

// The receiver of the notification plug-in: a component on its own kept scene object
// "PushNotificator", whose methods the plug-in calls by name with one text. Remote notifications,
// local-notification taps, award messages and deep links go on to "PGame"."OnEvent".
class PushNotificator : public engine::Component {
 public:
  static constexpr const char* ObjectName = "PushNotificator";

  // `pauseStamp` is the real time of the last start or resume (messages soon after it opened
  // the app).
  explicit PushNotificator(const double& pauseStamp)
      : engine::Component(engine::FrameHooks::None), delivery_(*this, pauseStamp) {}
  std::string typeName() const override { return "PushNotificator"; }

  // Creates the scene object and its component unless one exists, and makes it the plug-in's
  // receiver.
  static PushNotificator& init(const double& pauseStamp);
  static PushNotificator* Instance() { return s_instance.get(); }

  void OnRegisteredForPushNotifications(const std::string& token);
  void OnFailedToRegisteredForPushNotifications(const std::string& error);
  void OnPushNotificationsReceived(const std::string& payload);
  void OnLocalNotificationsReceived(const std::string& payload);
  void OnFireBaseMsg(const std::string& payload);
  void OnOpenURL(const std::string& url);
  // One plug-in message by method name; false (and a log line) for an unknown one.
  bool Dispatch(const std::string& method, const std::string& argument);
  void DeliverNotification(std::string kind, std::string content) {
    delivery_.DeliverNotification(std::move(kind), std::move(content));
  }

 protected:
  void onCreate() override { s_instance = this; }

 private:
  static inline engine::Ref<PushNotificator> s_instance;
  PushNotifications delivery_;
};

}  // namespace morvane
