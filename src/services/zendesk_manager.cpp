#include "src/services/zendesk_manager.h"

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "sdk/services/services.h"
#include "src/frame/host_settings.h"

namespace morvane {

void ZendeskManager::init() {
  if (s_instance) return;
  auto& object = engine::Runtime::current().scene().create(ObjectName);
  object.keepAcrossLoads();
  object.addComponent<ZendeskManager>();
}

void ZendeskManager::onCreate() {
  s_instance = this;
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    engine::EngineLog::instance().error("ZendeskManager: the outside services are not set up");
    return;
  }
  auto& settings = HostSettings::Instance();
  services->helpDesk().init(engine::Runtime::current().profile().device.uniqueIdentifier,
                            settings.get("helpCenterUrl"), settings.get("helpDeskAppId"),
                            settings.get("helpDeskClientId"));
}

}  // namespace morvane
