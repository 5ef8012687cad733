#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "luabind/value.h"
#include "src/frame/controller.h"

namespace morvane {

class AppFacade;
class LuaManager;
class ResourceManager;
class NetManager;
class SoundManager;
class TimerManager;

// Base of the host's managers and views: cached lookups of the main managers and the call that
// forwards a host event to the scripts.
class Base : public engine::Component {
 public:
  using engine::Component::Component;

  AppFacade& facade();
  // Each is looked up by name on first use and again while not found.
  LuaManager* luaManager();
  ResourceManager* resManager();
  NetManager* netManager();
  SoundManager* soundManager();
  TimerManager* timerManager();

  void RegisterMessage(IView& view, const std::vector<std::string>& messages);
  void RemoveMessage(IView& view, const std::vector<std::string>& messages);

  // Host event: calls "PGame"."OnEvent"(status, args...) when the scripts define it.
  template <class... A>
  void OnMessage(const std::string& status, A&&... args) {
    SendHostEvent(status, {luabind::Value(std::forward<A>(args))...});
  }
  static void SendHostEvent(const std::string& status, const std::vector<luabind::Value>& args);

 private:
  engine::Ref<LuaManager> lua_;
  engine::Ref<ResourceManager> res_;
  engine::Ref<NetManager> net_;
  engine::Ref<SoundManager> sound_;
  engine::Ref<TimerManager> timer_;
};

// Base of every manager; does nothing per frame unless a manager says so.
class Manager : public Base {
 public:
  Manager() : Base(engine::FrameHooks::None) {}
  explicit Manager(engine::FrameHooks hooks) : Base(hooks) {}
};

// Base of script-driven views.
class View : public Base, public IView {
 public:
  using Base::Base;
  using Base::OnMessage;
  void OnMessage(const IMessage&) override {}
};

}  // namespace morvane
