/*
 * Builds notification requests and passes them to the notification service. The short forms
 * convert seconds to milliseconds, fill in defaults and call the full forms, which share one
 * request builder and then add what is particular to a single or a repeating notification. Forms
 * without an id draw one from the notificationId counter. When the services are not set up, an
 * error is logged and the call otherwise has no effect beyond returning its id.
 */
#include "src/services/local_notification.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/services.h"

namespace morvane {

namespace {
// Looked up anew for each call rather than cached, so services set up later are picked up. Callers
// must test for null.
sdk::Notifications* notificationService() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    engine::EngineLog::instance().error("LocalNotification: the outside services are not set up");
    return nullptr;
  }
  return &services->notifications();
}

// The short forms' background: (120, 52, 183) with alpha 0.
const engine::Color kDefaultBackground{120 / 255.f, 52 / 255.f, 183 / 255.f, 0};
// The repeating short form's background, which PackedColor turns into 0.
const engine::Color kBlack{0, 0, 0, 1};
constexpr const char* kAppIcon = "app_icon";

// Fills the fields that both kinds of notification share; context and intervalMs keep their
// defaults unless the caller sets them afterwards.
sdk::LocalNotificationRequest notificationRequest(
    int id, std::int64_t delayMs, const std::string& title, const std::string& message,
    engine::Color bgColor, bool sound, bool vibrate, bool lights, const std::string& bigIcon,
    const std::string& soundName, const std::string& channel) {
  sdk::LocalNotificationRequest r;
  r.id = id;
  r.delayMs = delayMs;
  r.title = title;
  r.message = message;
  // The ticker has no parameter of its own and repeats the message.
  r.ticker = message;
  r.sound = sound;
  r.soundName = soundName;
  r.vibrate = vibrate;
  r.lights = lights;
  r.bigIcon = bigIcon;
  // The small icon is fixed; callers can choose only the big one.
  r.smallIcon = kAppIcon;
  r.color = LocalNotification::PackedColor(bgColor);
  // Needs a current runtime, even when the notification service turns out to be missing.
  r.bundle = engine::Runtime::current().options().application.identifier;
  r.channel = channel;
  return r;
}
}  // namespace

int LocalNotification::PackedColor(engine::Color color) {
  // Clamping first keeps each channel within 0 to 255, so a component above 1 cannot carry into
  // the next channel. Rounding, not truncation, lets 120 / 255 come back as 120.
  auto byte = [](float c) { return static_cast<int>(std::lround(std::clamp(c, 0.f, 1.f) * 255)); };
  // The default background gives 120 * 65536 + 52 * 256 + 183 = 7877815.
  return byte(color.r) * 65536 + byte(color.g) * 256 + byte(color.b);
}

int LocalNotification::SendNotification(std::int64_t delaySeconds, const std::string& title,
                                        const std::string& message, const std::string& context,
                                        bool sound) {
  // Incremented before use, so the first id drawn is 1. Ids given by callers do not move the
  // counter, so one can equal an id drawn later.
  return SendNotification(++notificationId, delaySeconds, title, message, context, sound);
}

int LocalNotification::SendNotification(int id, std::int64_t delaySeconds, const std::string& title,
                                        const std::string& message, const std::string& context,
                                        bool sound) {
  // The full form takes milliseconds: a delay of 5 seconds is passed as 5000. The flags after the
  // background are sound, vibrate (off) and lights (on).
  return SendNotification(id, delaySeconds * 1000, title, message, context, kDefaultBackground,
                          sound, false, true, kAppIcon, "", "default");
}

int LocalNotification::SendNotification(int id, std::int64_t delayMs, const std::string& title,
                                        const std::string& message, const std::string& context,
                                        engine::Color bgColor, bool sound, bool vibrate,
                                        bool lights, const std::string& bigIcon,
                                        const std::string& soundName, const std::string& channel) {
  auto r = notificationRequest(id, delayMs, title, message, bgColor, sound, vibrate, lights,
                               bigIcon, soundName, channel);
  // Only single notifications carry a context; the repeating forms have no parameter for it.
  r.context = context;
  if (auto* service = notificationService()) service->setNotification(r);
  // Returned whether or not a service took the request, so an id is no proof that anything was
  // scheduled.
  return id;
}

int LocalNotification::SendRepeatingNotification(std::int64_t delaySeconds,
                                                 std::int64_t intervalSeconds,
                                                 const std::string& title,
                                                 const std::string& message) {
  // Delay and interval are both converted to milliseconds. Sound and vibration are off and lights
  // are on, and this short form offers no way to change them.
  return SendRepeatingNotification(++notificationId, delaySeconds * 1000, intervalSeconds * 1000,
                                   title, message, kBlack, false, false, true, kAppIcon, "",
                                   "default");
}

int LocalNotification::SendRepeatingNotification(
    int id, std::int64_t delayMs, std::int64_t intervalMs, const std::string& title,
    const std::string& message, engine::Color bgColor, bool sound, bool vibrate, bool lights,
    const std::string& bigIcon, const std::string& soundName, const std::string& channel) {
  auto r = notificationRequest(id, delayMs, title, message, bgColor, sound, vibrate, lights,
                               bigIcon, soundName, channel);
  // The interval is set only on this path, and the request goes to the service's separate
  // repeating call.
  r.intervalMs = intervalMs;
  if (auto* service = notificationService()) service->setRepeatingNotification(r);
  return id;
}

// Acts on one pending notification by the id its send call returned; ClearNotifications instead
// addresses those already showing and takes no id.
void LocalNotification::CancelNotification(int id) {
  if (auto* service = notificationService()) service->cancelPendingNotification(id);
}

void LocalNotification::ClearNotifications() {
  if (auto* service = notificationService()) service->clearShowingNotifications();
}

void LocalNotification::CreateChannel(const std::string& identifier, const std::string& name,
                                      const std::string& description, engine::Color lightColor,
                                      bool lights, const std::string& soundName,
                                      Importance importance, bool vibrate,
                                      const std::vector<std::int64_t>& vibrationPattern) {
  // Filled by position, so the values must stay in the order of the struct's fields. The
  // importance travels as its number, for example High as 4, and the light colour is packed like a
  // background, without alpha.
  sdk::NotificationChannel channel{identifier,
                                   name,
                                   description,
                                   PackedColor(lightColor),
                                   lights,
                                   soundName,
                                   static_cast<int>(importance),
                                   vibrate,
                                   vibrationPattern};
  if (auto* service = notificationService()) service->createChannel(channel);
}

}  // namespace morvane
