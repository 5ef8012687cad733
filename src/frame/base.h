#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "luabind/value.h"
#include "src/frame/controller.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"

namespace morvane {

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
  // Each is looked up by name on first use and again while not found. Templates so that only the
  // callers, which know the manager's kind, need its definition: this layer includes no manager.
  template <class T = LuaManager>
  T* luaManager() {
    return cached<T>(lua_, ManagerName::Lua);
  }
  template <class T = ResourceManager>
  T* resManager() {
    return cached<T>(res_, ManagerName::Resource);
  }
  template <class T = NetManager>
  T* netManager() {
    return cached<T>(net_, ManagerName::Network);
  }
  template <class T = SoundManager>
  T* soundManager() {
    return cached<T>(sound_, ManagerName::Sound);
  }
  template <class T = TimerManager>
  T* timerManager() {
    return cached<T>(timer_, ManagerName::Timer);
  }

  void RegisterMessage(IView& view, const std::vector<std::string>& messages);
  void RemoveMessage(IView& view, const std::vector<std::string>& messages);

  // Host event: calls "PGame"."OnEvent"(status, args...) when the scripts define it.
  template <class... A>
  void OnMessage(const std::string& status, A&&... args) {
    SendHostEvent(status, {luabind::Value(std::forward<A>(args))...});
  }
  static void SendHostEvent(const std::string& status, const std::vector<luabind::Value>& args);

 private:
  template <class T>
  static T* cached(engine::Ref<engine::Component>& ref, const char* name) {
    if (!ref) ref = engine::Ref<engine::Component>(AppFacade::Instance().GetManager<T>(name));
    return static_cast<T*>(ref.get());
  }

  engine::Ref<engine::Component> lua_;
  engine::Ref<engine::Component> res_;
  engine::Ref<engine::Component> net_;
  engine::Ref<engine::Component> sound_;
  engine::Ref<engine::Component> timer_;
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
