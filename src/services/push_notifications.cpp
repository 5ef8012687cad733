/*
 * Passes push messages on to the script function PGame.OnEvent and announces the registration
 * token. Each data entry of a message becomes one delivery task on the host component, which waits
 * until the scripts are up. The token arrives either through OnTokenReceived or through a request
 * started by FCM_TOKEN(), and both ways store it and send the "FCM_TOKEN" message.
 */
#include "src/services/push_notifications.h"

#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/push_messaging.h"
#include "sdk/services/services.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/lua_manager.h"

namespace morvane {

namespace {
void debugLog(const std::string& line) {
  engine::EngineLog::instance().log(line);
}

bool scriptsReady() {
  auto* lua = AppFacade::Instance().GetManager<LuaManager>("LuaManager");
  return lua && lua->GetLuaState() && lua->GetLuaState()->table("PGame").isTable();
}
}  // namespace

PushNotifications::PushNotifications(engine::Component& host, const double& openedAt)
    : host_(host), openedAt_(openedAt) {}

bool PushNotifications::withinOpeningWindow() const {
  // openedAt_ is a reference, so a new resume time counts at once, and its owner must outlive this
  // object. Opened at 100.0, a message at 101.5 is inside the window and one at 102.0 is outside.
  return engine::Runtime::current().time().realtimeSinceStartup - openedAt_ < 2.0;
}

void PushNotifications::DeliverNotification(std::string kind, std::string content) {
  host_.startTask(deliveryTask(std::move(kind), std::move(content)));
}

// The texts are taken by value because the task can outlive the call that started it.
engine::Task PushNotifications::deliveryTask(std::string kind, std::string content) {
  while (!scriptsReady()) co_await engine::nextFrame();
  // The PGame table can exist before its OnEvent function does, so a missing handler gets one more
  // try on the next frame.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    auto handler = lua && lua->GetLuaState() ? lua->GetLuaState()->function("PGame.OnEvent")
                                             : luabind::LuaFunction();
    if (handler.isFunction()) {
      handler.call(std::string("OnNotification"), kind, content);
      co_return;
    }
    if (attempt == 0) co_await engine::nextFrame();
  }
  // Still no event function: the notification is dropped.
}

void PushNotifications::OnMessageReceived(const sdk::PushMessage& message) {
  debugLog("Received a new message");
  if (message.notification) {
    debugLog("title: " + message.notification->title);
    debugLog("body: " + message.notification->body);
  }
  if (!message.from.empty()) debugLog("from: " + message.from);
  if (!message.link.empty()) debugLog("link: " + message.link);
  if (message.data.empty()) return;
  debugLog("data:");
  for (auto& [key, value] : message.data) {
    // For an entry k with value v, the content is "LocalContext:k:v" inside the window and "k:v"
    // after it.
    if (withinOpeningWindow())
      DeliverNotification("OnLocalNotification", "LocalContext:" + key + ":" + value);
    else
      DeliverNotification("OnFireBaseMsg", key + ":" + value);
  }
}

void PushNotifications::OnTokenReceived(const std::string& token) {
  token_ = token;
  AppFacade::Instance().SendMessageCommand("FCM_TOKEN", token);
  auto* services = sdk::Services::currentOrNull();
  bool automatic = services && services->push().tokenRegistrationOnInitEnabled();
  debugLog("Received Registration Token: " + token +
           (automatic ? " auto register" : " manual register"));
}

// Returns at once, with an empty text while no token is known; the requested token follows later
// as the message.
std::string PushNotifications::FCM_TOKEN() {
  if (token_.empty()) host_.startTask(tokenRequestTask());
  return token_;
}

engine::Task PushNotifications::tokenRequestTask() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) co_return;
  auto request = services->push().getTokenAsync();
  while (!request->isDone()) co_await engine::waitRealSeconds(1.0);
  token_ = request->token();
  AppFacade::Instance().SendMessageCommand("FCM_TOKEN", token_);
  debugLog("Received Registration Token Async: " + token_);
}

}  // namespace morvane
