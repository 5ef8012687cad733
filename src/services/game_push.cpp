// Push messages and the registration token, as the game manager handles them.
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/push_messaging.h"
#include "sdk/services/services.h"
#include "src/frame/facade.h"
#include "src/frame/game_manager.h"
#include "src/scripting/lua_manager.h"

namespace morvane {

namespace {
void debugLog(const std::string& line) { engine::EngineLog::instance().log(line); }

// The window is measured from S_PauseStamp on the startup clock and is strict: with a stamp of
// 100.0, a time of 101.9 is inside and 102.0 is already outside.
bool withinOpeningWindow() {
  return engine::Runtime::current().time().realtimeSinceStartup - GameManager::S_PauseStamp < 2.0;
}

// Tests the manager, then its Lua state, then the PGame table, so no null pointer is followed. It
// does not look for PGame.OnEvent; deliveryTask checks that itself.
bool scriptsReady() {
  auto* lua = AppFacade::Instance().GetManager<LuaManager>("LuaManager");
  return lua && lua->GetLuaState() && lua->GetLuaState()->table("PGame").isTable();
}
}  // namespace

void GameManager::DeliverNotification(std::string kind, std::string content) {
  startTask(deliveryTask(std::move(kind), std::move(content)));
}

// The strings are taken by value because the coroutine keeps them across frames, long after the
// caller's own strings are gone.
engine::Task GameManager::deliveryTask(std::string kind, std::string content) {
  while (!scriptsReady()) co_await engine::nextFrame();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Looked up again on each attempt, since a frame may have passed and the Lua state seen before
    // may have been replaced.
    auto* lua = luaManager();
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

void GameManager::OnMessageReceived(const sdk::PushMessage& message) {
  debugLog("Received a new message");
  if (message.notification) {
    debugLog("title: " + message.notification->title);
    debugLog("body: " + message.notification->body);
  }
  if (!message.from.empty()) debugLog("from: " + message.from);
  if (!message.link.empty()) debugLog("link: " + message.link);
  // A message without data ends here: its title and body are logged but not passed to the scripts.
  if (message.data.empty()) return;
  debugLog("data:");
  // Each data entry becomes its own notification. Key "gift" with value "5" arrives as
  // "LocalContext:gift:5" inside the opening window and as "gift:5" after it.
  for (auto& [key, value] : message.data) {
    if (withinOpeningWindow())
      DeliverNotification("OnLocalNotification", "LocalContext:" + key + ":" + value);
    else
      DeliverNotification("OnFireBaseMsg", key + ":" + value);
  }
}

void GameManager::OnTokenReceived(const std::string& token) {
  fcm_token = token;
  facade().SendMessageCommand("FCM_TOKEN", token);
  auto* services = sdk::Services::currentOrNull();
  bool automatic = services && services->push().tokenRegistrationOnInitEnabled();
  debugLog("Received Registration Token: " + token +
           (automatic ? " auto register" : " manual register"));
}

std::string GameManager::FCM_TOKEN() {
  // The request finishes on a later frame, so this call still returns empty text; the token then
  // reaches listeners through the FCM_TOKEN command.
  if (fcm_token.empty()) startTask(tokenRequestTask());
  return fcm_token;
}

engine::Task GameManager::tokenRequestTask() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) co_return;
  auto request = services->push().getTokenAsync();
  while (!request->isDone()) co_await engine::waitRealSeconds(1.0);
  fcm_token = request->token();
  facade().SendMessageCommand("FCM_TOKEN", fcm_token);
  debugLog("Received Registration Token Async: " + fcm_token);
}

}  // namespace morvane
