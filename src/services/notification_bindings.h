#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// LocalNotification, PushNotificator and ZendeskManager, and the controls of the push,
// notification and help-desk stand-ins under "StandIn.Push", "StandIn.Notifications" and
// "StandIn.HelpDesk".
void bindNotificationClasses(luabind::Interpreter& lua);

}  // namespace morvane
