/*
 * Simulates local notifications and plug-in messages with timers on the delivery queue. A set
 * request is stored in pending_ under its id and armed; when the timer runs, fire checks that the
 * entry is still current, records it and reports it through send. Queued timers aren't withdrawn,
 * so cancelling or replacing a request relies on fire ignoring stale ones. The profile's messages
 * and those from deliver also end in send, which journals them even when no receiver is set.
 */
#include "sdk/services/simulated_notifications.h"

#include <string_view>

namespace morvane::sdk {

namespace {
constexpr std::string_view kLocalContext = "LocalContext:";
}

SimulatedNotifications::SimulatedNotifications(NotificationsProfile profile, Journal& journal,
                                               ServiceDeliveryQueue& mainThread)
    : profile_(std::move(profile)), journal_(journal), mainThread_(mainThread) {}

void SimulatedNotifications::setReceiver(Receiver receiver) {
  journal_.call("notifications", "setReceiver", {receiver ? "set" : "none"});
  // Clearing the receiver doesn't withdraw messages already scheduled; they are still journaled
  // when due, and a receiver set by then gets them.
  receiver_ = std::move(receiver);
  // The profile's messages come once, to whichever receiver is set when each is due.
  if (!receiver_ || timelineScheduled_) return;
  timelineScheduled_ = true;
  for (const auto& message : profile_.plugin)
    mainThread_.postAt([this, message] { send(message.method, message.argument); }, message.at);
}

void SimulatedNotifications::setNotification(const LocalNotificationRequest& request) {
  journal_.call("notifications", "SetNotification",
                {std::to_string(request.id), std::to_string(request.delayMs), request.title,
                 request.message, request.context, request.channel});
  schedule(request, false);
}

void SimulatedNotifications::setRepeatingNotification(const LocalNotificationRequest& request) {
  journal_.call("notifications", "SetRepeatingNotification",
                {std::to_string(request.id), std::to_string(request.delayMs),
                 std::to_string(request.intervalMs), request.title, request.message});
  schedule(request, true);
}

void SimulatedNotifications::cancelPendingNotification(int id) {
  journal_.call("notifications", "CancelPendingNotification", {std::to_string(id)});
  // Dropping the entry is enough: its timer finds nothing under the id and returns. An unknown id
  // has no effect.
  pending_.erase(id);
}

void SimulatedNotifications::clearShowingNotifications() {
  // Only recorded; pending notifications and the list of fired ids are left alone.
  journal_.call("notifications", "ClearShowingNotifications");
}

void SimulatedNotifications::createChannel(const NotificationChannel& channel) {
  journal_.call("notifications", "CreateChannel",
                {channel.identifier, channel.name, std::to_string(channel.importance)});
}

bool SimulatedNotifications::deliver(const std::string& method, const std::string& argument) {
  // An unknown method is refused before anything is queued or journaled.
  if (!isNotificationPluginMethod(method)) return false;
  mainThread_.post([this, method, argument] { send(method, argument); });
  return true;
}

std::vector<int> SimulatedNotifications::pendingIds() const {
  std::vector<int> ids;
  for (const auto& [id, pending] : pending_) ids.push_back(id);
  return ids;
}

void SimulatedNotifications::schedule(const LocalNotificationRequest& request, bool repeating) {
  // Setting an id again replaces its notification, as the platform's alarms do.
  auto& slot = pending_[request.id];
  // The new generation tells this request from an earlier one with the same id. If id 7 is set as
  // generation 1 and again as generation 2, the first timer finds 2 in the map and does nothing.
  slot = Pending{request, repeating, nextGeneration_++};
  // Requests carry milliseconds while arm takes seconds: 1500 becomes 1.5.
  arm(request.id, slot.generation, static_cast<double>(request.delayMs) / 1000.0);
}

void SimulatedNotifications::arm(int id, std::uint64_t generation, double delaySeconds) {
  mainThread_.post([this, id, generation] { fire(id, generation); }, delaySeconds);
}

void SimulatedNotifications::fire(int id, std::uint64_t generation) {
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second.generation != generation) return;  // cancelled, reset
  // A copy, because the erase below destroys the entry while its title and context are still
  // needed.
  const LocalNotificationRequest request = it->second.request;
  // A repeat keeps its generation, so one cancel or reset ends the whole series. A repeating
  // request without a positive interval fires once and is removed. All this happens before the
  // receiver is called, so the receiver can set or cancel the same id without its change being
  // overwritten.
  if (it->second.repeating && request.intervalMs > 0)
    arm(id, generation, static_cast<double>(request.intervalMs) / 1000.0);
  else
    pending_.erase(it);
  fired_.push_back(id);
  journal_.event("notifications", "notificationShown", {std::to_string(id), request.title});
  // Adds the prefix just once: "gift" becomes "LocalContext:gift", and a context that already
  // starts with it is passed on unchanged.
  const std::string context = request.context.starts_with(kLocalContext)
                                  ? request.context
                                  : std::string(kLocalContext) + request.context;
  send("OnLocalNotificationsReceived", context);
}

void SimulatedNotifications::send(const std::string& method, const std::string& argument) {
  journal_.event("notifications", method, {argument});
  if (receiver_) receiver_(method, argument);
}

}  // namespace morvane::sdk
