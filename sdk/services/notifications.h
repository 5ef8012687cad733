#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::sdk {

// One local notification as the scheduling plug-in takes it ("SetNotification"'s values).
struct LocalNotificationRequest {
  int id = 0;
  std::int64_t delayMs = 0;
  std::string title;
  std::string message;
  std::string ticker;
  std::string context;
  bool sound = false;
  std::string soundName;
  bool vibrate = false;
  bool lights = true;
  std::string bigIcon;
  std::string smallIcon;
  int color = 0;  // red * 65536 + green * 256 + blue
  std::string bundle;
  std::string channel;
  std::int64_t intervalMs = 0;  // repeating notifications only
};

struct NotificationChannel {
  std::string identifier;
  std::string name;
  std::string description;
  int lightColor = 0;
  bool lights = true;
  std::string soundName;
  int importance = 3;
  bool vibrate = false;
  std::vector<std::int64_t> vibrationPattern;
};

// The methods the notification plug-in calls on its receiver, by name, with one text.
const std::vector<std::string_view>& notificationPluginMethods();
bool isNotificationPluginMethod(std::string_view name);

// The local-notification plug-in (scheduling, on real time) and the notification plug-in that
// reports taps, remote notifications and deep links by calling its receiver's methods by name.
// Main thread.
class Notifications {
 public:
  using Receiver = std::function<void(const std::string& method, const std::string& argument)>;

  virtual ~Notifications() = default;
  // Where the notification plug-in's messages go (replacing an earlier receiver).
  virtual void setReceiver(Receiver receiver) = 0;
  virtual void setNotification(const LocalNotificationRequest& request) = 0;
  virtual void setRepeatingNotification(const LocalNotificationRequest& request) = 0;
  virtual void cancelPendingNotification(int id) = 0;
  virtual void clearShowingNotifications() = 0;
  virtual void createChannel(const NotificationChannel& channel) = 0;
};

}  // namespace morvane::sdk
