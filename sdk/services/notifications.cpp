/*
 * Holds the fixed list of receiver method names and tests a name against it by exact,
 * case-sensitive comparison, so the list is the one place to extend when a method is added.
 */
#include "sdk/services/notifications.h"

namespace morvane::sdk {

const std::vector<std::string_view>& notificationPluginMethods() {
  // The spellings are matched as they stand, so correcting one would reject profiles that use it.
  static const std::vector<std::string_view> names = {"OnRegisteredForPushNotifications",
                                                      "OnFailedToRegisteredForPushNotifications",
                                                      "OnPushNotificationsReceived",
                                                      "OnLocalNotificationsReceived",
                                                      "OnFireBaseMsg",
                                                      "OnOpenURL"};
  return names;
}

bool isNotificationPluginMethod(std::string_view name) {
  for (auto n : notificationPluginMethods())
    if (n == name) return true;
  return false;
}

}  // namespace morvane::sdk
