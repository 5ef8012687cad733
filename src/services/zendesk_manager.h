#pragma once

#include <string>

#include "engine/component.h"
#include "engine/tracked.h"
#include "luabind/ref.h"

namespace morvane {

// The help-desk bridge: a component on its own kept scene object "ZendeskManager". Creating it
// starts the help desk with the device's identifier and the help-desk settings; the help centre
// and the request list open with the log writer's compressed logs attached.
class ZendeskManager : public engine::Component {
 public:
  static constexpr const char* fullClassName = "plugin.zendesk.zendeskmodule.ZendeskMgr";
  static constexpr const char* ObjectName = "ZendeskManager";

  ZendeskManager() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ZendeskManager"; }

  // Creates the scene object and its component unless one exists (later calls do nothing).
  static void init();
  // The live instance, or null.
  static ZendeskManager* Instance() { return s_instance.get(); }
  static void setUserInfo(const std::string& userId, const std::string& name);
  static void openHelpCenter();
  // The request type is not passed on: the help desk lists every request of the player.
  static void openRequestList(const std::string& requestType);
  // Replaces the stored hint callback (releasing the previous one).
  static void SetHintCallBack(luabind::LuaFunction callback);
  // Calls the stored hint callback, if any, with the number.
  static void iosFunc(double value);
  static void CheckHasHintCount() {}  // no effect on this platform
  // Releases the hint callback (the scripts are closing).
  static void Reset();

 protected:
  void onCreate() override;

 private:
  static inline engine::Ref<ZendeskManager> s_instance;
  static inline luabind::LuaFunction hintCallback;
};

}  // namespace morvane
