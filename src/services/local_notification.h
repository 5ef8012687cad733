#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"

namespace morvane {

// Local notifications through the local-notification plug-in: the short forms fill in the
// defaults and the full forms hand the plug-in its values. Ids come from a process-wide counter
// when not given. Main thread.
class LocalNotification {
 public:
  enum class Importance { None = 0, Min = 1, Low = 2, Default = 3, High = 4, Max = 5 };
  // The plug-in's scheduling class and the class that handles a tapped notification's actions.
  static constexpr const char* fullClassName = "plugin.notification.LocalNotificationManager";
  static constexpr const char* actionClassName = "plugin.notification.NotificationActionHandler";

  static int SendNotification(std::int64_t delaySeconds, const std::string& title,
                              const std::string& message, const std::string& context, bool sound);
  static int SendNotification(int id, std::int64_t delaySeconds, const std::string& title,
                              const std::string& message, const std::string& context, bool sound);
  static int SendNotification(int id, std::int64_t delayMs, const std::string& title,
                              const std::string& message, const std::string& context,
                              engine::Color bgColor, bool sound, bool vibrate, bool lights,
                              const std::string& bigIcon, const std::string& soundName,
                              const std::string& channel);
  static int SendRepeatingNotification(std::int64_t delaySeconds, std::int64_t intervalSeconds,
                                       const std::string& title, const std::string& message);
  static int SendRepeatingNotification(int id, std::int64_t delayMs, std::int64_t intervalMs,
                                       const std::string& title, const std::string& message,
                                       engine::Color bgColor, bool sound, bool vibrate, bool lights,
                                       const std::string& bigIcon, const std::string& soundName,
                                       const std::string& channel);
  static void CancelNotification(int id);
  static void ClearNotifications();
  static void CreateChannel(const std::string& identifier, const std::string& name,
                            const std::string& description, engine::Color lightColor, bool lights,
                            const std::string& soundName, Importance importance, bool vibrate,
                            const std::vector<std::int64_t>& vibrationPattern);

  // The colour as the plug-in takes it: red * 65536 + green * 256 + blue, alpha dropped.
  static int PackedColor(engine::Color color);

  static inline int notificationId = 0;
};

}  // namespace morvane
