#pragma once

#include <string>

#include "engine/component.h"
#include "engine/tracked.h"

namespace morvane {

// The help-desk bridge: a component on its own kept scene object "ZendeskManager". Creating it
// starts the help desk with the device's identifier and the help-desk settings.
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

 protected:
  void onCreate() override;

 private:
  static inline engine::Ref<ZendeskManager> s_instance;
};

}  // namespace morvane
