// Binding of local notifications, the notification plug-in's receiver, the help desk and the
// controls of their stand-ins.
#include "src/services/notification_bindings.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "luabind/luabind.h"
#include "sdk/services/services.h"
#include "src/services/local_notification.h"
#include "src/services/push_notificator.h"
#include "src/services/zendesk_manager.h"

namespace morvane {
namespace {

using luabind::Class;

// The three SendNotification forms share one script name and differ in argument count: 5, 6 and
// 12. The first takes no id, while the other two start with the caller's.
// SendRepeatingNotification splits the same way, with 4 and 12 arguments.
void bindLocalNotification(luabind::Interpreter& lua) {
  using L = LocalNotification;
  using I = L::Importance;
  using S = std::string;
  using Color = engine::Color;
  // An empty local type serves as the template argument, because the script class holds only
  // static members, constants and an enumeration.
  struct LocalNotificationTag {};
  // Each lambda picks one overload, since the address of an overloaded function would be
  // ambiguous. CancelNotification, ClearNotifications and CreateChannel are bound by address,
  // which stops working if one of them gains an overload. notificationId is a lambda so that each
  // read fetches the current value; the class names become strings once, at binding.
  Class<LocalNotificationTag>(lua, "LocalNotification")
      .staticMethod(
          "SendNotification",
          [](std::int64_t delay, const S& title, const S& message, const S& context, bool sound) {
            // The caller gives no id here, so the returned one is what a script keeps for a later
            // CancelNotification.
            return L::SendNotification(delay, title, message, context, sound);
          })
      .doc("Schedules a notification delay seconds from now; returns its id")
      .staticMethod(
          "SendNotification",
          [](int id, std::int64_t delay, const S& title, const S& message, const S& context,
             bool sound) { return L::SendNotification(id, delay, title, message, context, sound); })
      .staticMethod("SendNotification",
                    [](int id, std::int64_t delayMs, const S& title, const S& message,
                       const S& context, Color bgColor, bool sound, bool vibrate, bool lights,
                       const S& bigIcon, const S& soundName, const S& channel) {
                      // The three flags stand side by side, as do the three closing texts, so
                      // swapping two of them still compiles but changes the notification. delayMs
                      // is passed on unconverted, whereas the five-argument form's delay is
                      // documented in seconds.
                      return L::SendNotification(id, delayMs, title, message, context, bgColor,
                                                 sound, vibrate, lights, bigIcon, soundName,
                                                 channel);
                    })
      .staticMethod(
          "SendRepeatingNotification",
          [](std::int64_t delay, std::int64_t interval, const S& title, const S& message) {
            return L::SendRepeatingNotification(delay, interval, title, message);
          })
      .doc("Schedules a notification repeating every interval; returns its id")
      .staticMethod("SendRepeatingNotification",
                    [](int id, std::int64_t delayMs, std::int64_t intervalMs, const S& title,
                       const S& message, Color bgColor, bool sound, bool vibrate, bool lights,
                       const S& bigIcon, const S& soundName, const S& channel) {
                      // This form also has 12 arguments but no context text: its third is the
                      // repeat interval, where SendNotification has the title.
                      return L::SendRepeatingNotification(id, delayMs, intervalMs, title, message,
                                                          bgColor, sound, vibrate, lights, bigIcon,
                                                          soundName, channel);
                    })
      .staticMethod("CancelNotification", &L::CancelNotification)
      .doc("Cancels the pending notification with the id")
      .staticMethod("ClearNotifications", &L::ClearNotifications)
      .doc("Clears the notifications on show")
      .staticMethod("CreateChannel", &L::CreateChannel)
      .doc("Creates a notification channel")
      .staticProperty("notificationId", [] { return L::notificationId; })
      .doc("The last id given out (the first is 1)")
      .constant("fullClassName", S(L::fullClassName))
      .doc("The scheduling plug-in's class")
      .constant("actionClassName", S(L::actionClassName))
      .doc("The plug-in's class for a tapped notification's actions")
      .enumeration<I>("Importance", {{"None", I::None},
                                     {"Min", I::Min},
                                     {"Low", I::Low},
                                     {"Default", I::Default},
                                     {"High", I::High},
                                     {"Max", I::Max}})
      .doc("A channel's importance for CreateChannel");
}

// Scripts get the same handlers that Dispatch calls for the plug-in, so a script call meets the
// same payload checks and ends in the same delivery. It skips only the lookup by method name.
void bindPushNotificator(luabind::Interpreter& lua) {
  using P = PushNotificator;
  // No constructor is bound here; scripts reach the receiver through Instance. Its lambda asks
  // P::Instance() at every read, so the binding can be made before init has created the component.
  Class<P>(lua, "PushNotificator")
      .base<engine::Component>()
      .staticProperty("Instance", [] { return P::Instance(); })
      .doc("The notification plug-in's receiver, or nil before launch creates it")
      .method("OnRegisteredForPushNotifications", &P::OnRegisteredForPushNotifications)
      .doc("Logs the push registration token")
      .method("OnFailedToRegisteredForPushNotifications",
              &P::OnFailedToRegisteredForPushNotifications)
      .doc("Logs a push registration error")
      .method("OnPushNotificationsReceived", &P::OnPushNotificationsReceived)
      .doc("A remote notification's payload, delivered as OnNotification")
      .method("OnLocalNotificationsReceived", &P::OnLocalNotificationsReceived)
      .doc("A local notification's payload (LocalContext:...), delivered as OnLocalNotification")
      .method("OnFireBaseMsg", &P::OnFireBaseMsg)
      .doc("An award message (awardID:...), delivered as OnFireBaseMsg or OnLocalNotification")
      .method("OnOpenURL", &P::OnOpenURL)
      .doc("A deep link, delivered as OnOpenURL")
      .method("DeliverNotification", &P::DeliverNotification)
      .doc("Calls PGame.OnEvent(\"OnNotification\", kind, content) once the scripts are up");
}

void bindZendesk(luabind::Interpreter& lua) {
  using Z = ZendeskManager;
  // SetHintCallBack and iosFunc work as a pair around one stored function: the first must have run
  // for the second to have something to call. Instance is looked up at each read because init may
  // create the component after this binding.
  Class<Z>(lua, "ZendeskManager")
      .base<engine::Component>()
      .staticMethod("init", &Z::init)
      .doc("Creates the help-desk object and starts the help desk (launch calls it)")
      .staticMethod("setUserInfo", &Z::setUserInfo)
      .doc("Tells the help desk the player's id and name")
      .staticMethod("openHelpCenter", &Z::openHelpCenter)
      .doc("Opens the help centre with the compressed logs attached")
      .staticMethod("openRequestList", &Z::openRequestList)
      .doc("Opens the player's support requests with the compressed logs attached")
      .staticMethod("SetHintCallBack", &Z::SetHintCallBack)
      .doc("Stores the function iosFunc calls")
      .staticMethod("iosFunc", &Z::iosFunc)
      .doc("Calls the stored hint function with the number")
      .staticMethod("CheckHasHintCount", &Z::CheckHasHintCount)
      .doc("No effect on this platform")
      .staticProperty("Instance", [] { return Z::Instance(); })
      .doc("The help-desk component, or nil before init")
      .constant("fullClassName", std::string(Z::fullClassName))
      .doc("The help-desk plug-in's class");
}

sdk::Services& servicesFor(const char* control) {
  auto* s = sdk::Services::currentOrNull();
  if (!s) throw std::runtime_error(std::string(control) + ": the outside services are not set up");
  return *s;
}

void bindNotificationStandIns(luabind::Interpreter& lua) {
  struct PushStandInTag {};
  Class<PushStandInTag>(lua, "StandIn.Push")
      .staticMethod("Receive",
                    [](const std::map<std::string, std::string>& data, const std::string& from) {
                      // Only the sender and the data entries come from the script; the message's
                      // notification and link keep their defaults.
                      sdk::PushMessage message;
                      message.from = from;
                      // The map iterates in ascending key order, so entries written as b, a arrive
                      // as a, b.
                      message.data.assign(data.begin(), data.end());
                      servicesFor("StandIn.Push").pushControl().receive(std::move(message));
                    })
      .doc("A push message arriving now with the data entries (key order) and the sender");
  struct NotificationsStandInTag {};
  Class<NotificationsStandInTag>(lua, "StandIn.Notifications")
      .staticMethod(
          "Deliver",
          [](const std::string& method, const std::string& argument) {
            auto& control = servicesFor("StandIn.Notifications").notificationsControl();
            // A false from deliver becomes a script error, so a misspelt method name shows at the
            // call: "Foo" ends in 'the plug-in has no method "Foo"'.
            if (!control.deliver(method, argument))
              throw std::invalid_argument(
                  "StandIn.Notifications.Deliver: the plug-in has no method \"" + method + "\"");
          })
      .doc("The notification plug-in calls the receiver's method with the text on the next frame")
      .staticMethod(
          "Pending",
          [] { return servicesFor("StandIn.Notifications").notificationsControl().pendingIds(); })
      .doc("Ids of the local notifications waiting to fire, ascending")
      .staticMethod(
          "Fired",
          [] { return servicesFor("StandIn.Notifications").notificationsControl().firedIds(); })
      .doc("Ids of the local notifications fired so far, in order");
  struct HelpDeskStandInTag {};
  // OpenedWithLogs is a property without a setter here, and each read asks the control for its
  // current count.
  Class<HelpDeskStandInTag>(lua, "StandIn.HelpDesk")
      .staticProperty(
          "OpenedWithLogs",
          [] { return servicesFor("StandIn.HelpDesk").helpDeskControl().openedWithLogs(); })
      .doc("How many times a help-desk screen opened with a readable log archive");
}

}  // namespace

void bindNotificationClasses(luabind::Interpreter& lua) {
  bindLocalNotification(lua);
  bindPushNotificator(lua);
  bindZendesk(lua);
  bindNotificationStandIns(lua);
}

}  // namespace morvane
