/*
 * Receives the notification plug-in's calls and turns them into script events. init creates the
 * component and registers a callback that feeds Dispatch, which picks a handler by method name.
 * The two registration handlers only log; the others check the payload and pass it to
 * DeliverNotification, which queues it in delivery_ until the scripts are ready.
 */
#include "src/services/push_notificator.h"

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/services.h"
#include "src/diagnostics/log_writer.h"

namespace morvane {

namespace {
void notificatorDebugLog(const std::string& line) {
  engine::EngineLog::instance().log(line);
}

// Payloads carry players' data: the log says what was dropped, not what it held.
void droppedPayload(const char* method, const std::string& payload, const char* why) {
  // An empty payload is reported as "empty" whatever why says, so handlers that test only for
  // emptiness pass "".
  engine::EngineLog::instance().warning(std::string("PushNotificator.") + method + ": payload " +
                                        (payload.empty() ? "empty" : why) + ", dropped");
}
}  // namespace

PushNotificator& PushNotificator::init(const double& pauseStamp) {
  // A repeated call returns the live component and ignores its pauseStamp. The first call's
  // variable stays referenced, so it must outlive the component.
  if (auto* live = s_instance.get()) return *live;
  auto& object = engine::Runtime::current().scene().create(ObjectName);
  object.keepAcrossLoads();
  auto& notificator = object.addComponent<PushNotificator>(pauseStamp);
  if (auto* services = sdk::Services::currentOrNull()) {
    // The callback holds a Ref and tests it on each call, so a message that finds no component is
    // ignored.
    engine::Ref<PushNotificator> self(&notificator);
    services->notifications().setReceiver(
        [self](const std::string& method, const std::string& argument) {
          if (auto* receiver = self.get()) receiver->Dispatch(method, argument);
        });
  }
  return notificator;
}

// Names must match exactly, including the spelling "OnFailedToRegistered". True means only that
// the name is known: a payload its handler drops still gives true.
bool PushNotificator::Dispatch(const std::string& method, const std::string& argument) {
  if (method == "OnRegisteredForPushNotifications")
    OnRegisteredForPushNotifications(argument);
  else if (method == "OnFailedToRegisteredForPushNotifications")
    OnFailedToRegisteredForPushNotifications(argument);
  else if (method == "OnPushNotificationsReceived")
    OnPushNotificationsReceived(argument);
  else if (method == "OnLocalNotificationsReceived")
    OnLocalNotificationsReceived(argument);
  else if (method == "OnFireBaseMsg")
    OnFireBaseMsg(argument);
  else if (method == "OnOpenURL")
    OnOpenURL(argument);
  else {
    engine::EngineLog::instance().warning("PushNotificator: no method \"" + method + "\"");
    return false;
  }
  return true;
}

void PushNotificator::OnRegisteredForPushNotifications(const std::string& token) {
  LogWriter::LuaPrint("Received token: \n" + token);
}

void PushNotificator::OnFailedToRegisteredForPushNotifications(const std::string& error) {
  LogWriter::LuaPrint("Error ocurred while registering to push notifications: \n" + error);
}

void PushNotificator::OnPushNotificationsReceived(const std::string& payload) {
  notificatorDebugLog("Received push notificaiton: " + payload);
  if (payload.empty()) return droppedPayload("OnPushNotificationsReceived", payload, "");
  DeliverNotification("OnNotification", payload);
}

void PushNotificator::OnLocalNotificationsReceived(const std::string& payload) {
  notificatorDebugLog("Received push notificaiton: " + payload);
  // The prefix stays in the delivered content; an empty payload fails this test too.
  if (!payload.starts_with("LocalContext:"))
    return droppedPayload("OnLocalNotificationsReceived", payload, "without \"LocalContext:\"");
  DeliverNotification("OnLocalNotification", payload);
}

void PushNotificator::OnFireBaseMsg(const std::string& payload) {
  notificatorDebugLog("Received OnFireBaseMsg: " + payload);
  if (!payload.starts_with("awardID:"))
    return droppedPayload("OnFireBaseMsg", payload, "without \"awardID:\"");
  // The window is judged on arrival, not when the scripts get the event. "awardID:7" goes out as
  // OnLocalNotification with "LocalContext:awardID:7" inside it, and unchanged as OnFireBaseMsg
  // after it.
  if (delivery_.withinOpeningWindow()) {
    notificatorDebugLog("into  OnLocalNotification" + payload);
    DeliverNotification("OnLocalNotification", "LocalContext:" + payload);
  } else {
    notificatorDebugLog("into  OnFireBaseMsg" + payload);
    DeliverNotification("OnFireBaseMsg", payload);
  }
}

void PushNotificator::OnOpenURL(const std::string& url) {
  notificatorDebugLog("Received OnOpenURL: " + url);
  // Only emptiness is tested here; the link's form is left to whoever handles the OnOpenURL event.
  if (url.empty()) return droppedPayload("OnOpenURL", url, "");
  DeliverNotification("OnOpenURL", url);
}

}  // namespace morvane
