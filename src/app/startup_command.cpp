/*
 * Builds the running application in one pass and then relays game-server events to Lua.
 * StartUpCommand registers the event command and adds the managers, with the script classes bound
 * while the Lua manager is created. SocketCommand later looks that manager up for each message and
 * calls the script function with the event's type and payload.
 */
#include "src/app/startup_command.h"

#include <any>

#include "sdk/gameserver/event.h"
#include "src/app/game_manager.h"
#include "src/app/game_manager_bindings.h"
#include "src/effects/effect_bindings.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/network/net_manager.h"
#include "src/resources/panel_manager.h"
#include "src/resources/resource_manager.h"
#include "src/resources/sound_manager.h"
#include "src/resources/timer_manager.h"
#include "src/scripting/lua_behaviour.h"
#include "src/scripting/lua_manager.h"
#include "src/ui/ui_bindings.h"
#include "src/ui/ui_component_templates.h"

namespace morvane {

void bindStartUpClasses(luabind::Interpreter& lua) {
  bindGameManagerClasses(lua);
  bindUiComponentClasses(lua);
  bindEffectClasses(lua);
}

void StartUpCommand::Execute(const IMessage&) {
  // A failed check leaves the application without managers and without the event command.
  if (!Util::CheckEnvironment()) return;
  auto& facade = AppFacade::Instance();
  facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE, commandOf<SocketCommand>());
  registerUiComponentTemplates();
  // Every class is bound in the Lua manager's creation hook; the game manager's among them, as
  // the scripts run from its own creation hook on.
  facade.AddManager<LuaManager>(ManagerName::Lua, &bindStartUpClasses);
  facade.AddManager<PanelManager>(ManagerName::Panel).SetPanelBinder(&LuaBehaviour::BindPanel);
  facade.AddManager<SoundManager>(ManagerName::Sound);
  facade.AddManager<TimerManager>(ManagerName::Timer);
  facade.AddManager<NetManager>(ManagerName::Network);
  auto& resources = facade.AddManager<ResourceManager>(ManagerName::Resource);
  // The resource manager gets its path lookup and event output as functions, set before the game
  // manager is added and can start scripts.
  resources.SetPathResolver(
      [](const std::string& path) { return Util::GetFinalPath(path, false); });
  resources.SetEventSink([](const std::string& event, const std::string& text) {
    Base::SendHostEvent(event, {luabind::Value(text)});
  });
  // Added last, because scripts run from its creation hook on and may need the managers above.
  facade.AddManager<GameManager>(ManagerName::Game);
}

void SocketCommand::Execute(const IMessage& message) {
  // The pointer form of any_cast gives null for a body of another type instead of throwing, so
  // such a message is dropped.
  auto* event = std::any_cast<sdk::gameserver::Event>(&message.Body());
  if (!event) return;
  auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
  if (!lua) return;
  std::vector<luabind::Value> args{luabind::Value(event->type())};
  if (const auto* data = event->object("data")) {
    // The script sees three cases: no data object passes the type alone, data without "m" adds an
    // empty string, and data with "m" adds its bytes. The iterator pair keeps zero bytes inside
    // the payload.
    const auto* bytes = data->getBytes("m");
    args.push_back(bytes ? luabind::Value(std::string(bytes->begin(), bytes->end()))
                         : luabind::Value(std::string()));
  }
  lua->CallTableFunction("Network", "OnSocket", args);
}

}  // namespace morvane
