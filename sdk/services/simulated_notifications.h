#pragma once

#include <map>
#include <string>
#include <vector>

#include "sdk/services/journal.h"
#include "sdk/services/notifications.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::sdk {

// Local notifications fire on the real-time clock their delay after being set (repeating ones
// every interval after that) unless cancelled first; one that fires while the game runs is
// reported to the receiver as "OnLocalNotificationsReceived" with "LocalContext:" and its context.
// The profile's plug-in messages reach the receiver at their time; tests and scripts add more
// through deliver().
class SimulatedNotifications : public Notifications {
 public:
  SimulatedNotifications(NotificationsProfile profile, Journal& journal,
                         ServiceDeliveryQueue& mainThread);
  void setReceiver(Receiver receiver) override;
  void setNotification(const LocalNotificationRequest& request) override;
  void setRepeatingNotification(const LocalNotificationRequest& request) override;
  void cancelPendingNotification(int id) override;
  void clearShowingNotifications() override;
  void createChannel(const NotificationChannel& channel) override;

  // The control: a plug-in message delivered on the next frame. False for an unknown method.
  bool deliver(const std::string& method, const std::string& argument);
  // Ids of the notifications set and not yet fired (repeating ones until cancelled), ascending.
  std::vector<int> pendingIds() const;
  // Ids of the notifications fired so far, in order.
  const std::vector<int>& firedIds() const { return fired_; }

 private:
  void schedule(const LocalNotificationRequest& request, bool repeating);
  void arm(int id, std::uint64_t generation, double delaySeconds);
  void fire(int id, std::uint64_t generation);
  void send(const std::string& method, const std::string& argument);

  struct Pending {
    LocalNotificationRequest request;
    bool repeating = false;
    std::uint64_t generation = 0;  // a later set or a cancel makes earlier timers stale
  };
  NotificationsProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  Receiver receiver_;
  std::map<int, Pending> pending_;
  std::vector<int> fired_;
  std::uint64_t nextGeneration_ = 1;
  bool timelineScheduled_ = false;
};

}  // namespace morvane::sdk
