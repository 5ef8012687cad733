#include "src/frame/base.h"

#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/network/net_manager.h"
#include "src/resources/resource_manager.h"
#include "src/resources/sound_manager.h"
#include "src/resources/timer_manager.h"
#include "src/scripting/lua_manager.h"

namespace morvane {

namespace {
template <class T>
T* cached(engine::Ref<T>& ref, const char* name) {
  if (!ref) ref = engine::Ref<T>(AppFacade::Instance().GetManager<T>(name));
  return ref.get();
}
}  // namespace

AppFacade& Base::facade() { return AppFacade::Instance(); }
LuaManager* Base::luaManager() { return cached(lua_, ManagerName::Lua); }
ResourceManager* Base::resManager() { return cached(res_, ManagerName::Resource); }
NetManager* Base::netManager() { return cached(net_, ManagerName::Network); }
SoundManager* Base::soundManager() { return cached(sound_, ManagerName::Sound); }
TimerManager* Base::timerManager() { return cached(timer_, ManagerName::Timer); }

void Base::RegisterMessage(IView& view, const std::vector<std::string>& messages) {
  if (!messages.empty()) Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(IView& view, const std::vector<std::string>& messages) {
  if (!messages.empty()) Controller::Instance().RemoveViewCommand(view, messages);
}

void Base::SendHostEvent(const std::string& status, const std::vector<luabind::Value>& args) {
  auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
  if (!lua) return;
  std::vector<luabind::Value> all;
  all.reserve(args.size() + 1);
  all.emplace_back(status);
  all.insert(all.end(), args.begin(), args.end());
  lua->CallTableFunction("PGame", "OnEvent", all);
}

}  // namespace morvane
