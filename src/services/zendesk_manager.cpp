/*
 * Passes help-desk requests on to the outside service and keeps one script callback for hint
 * numbers. init() creates the component, whose onCreate() starts the help desk. The static calls
 * look the service up afresh and do not check that this has happened. The callback is static too,
 * so it does not depend on the component.
 */
#include "src/services/zendesk_manager.h"

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/script_error.h"
#include "sdk/services/services.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
sdk::HelpDesk* helpDeskService() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    engine::EngineLog::instance().error("ZendeskManager: the outside services are not set up");
    return nullptr;
  }
  return &services->helpDesk();
}
}  // namespace

void ZendeskManager::setUserInfo(const std::string& userId, const std::string& name) {
  if (auto* desk = helpDeskService()) desk->setUserInfo(userId, name);
}

void ZendeskManager::openHelpCenter() {
  if (auto* desk = helpDeskService()) desk->openHelpCenter(LogWriter::CompressLog());
}

void ZendeskManager::openRequestList(const std::string& /*requestType*/) {
  if (auto* desk = helpDeskService()) desk->openRequestList(LogWriter::CompressLog());
}

void ZendeskManager::SetHintCallBack(luabind::LuaFunction callback) {
  hintCallback.release();
  hintCallback = std::move(callback);
}

void ZendeskManager::iosFunc(double value) {
  if (!hintCallback.isFunction()) return;
  // A script error is reported here, so it does not reach the caller of iosFunc().
  try {
    hintCallback.call(value);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "ZendeskManager hint callback");
  }
}

void ZendeskManager::Reset() {
  hintCallback = luabind::LuaFunction();
}

void ZendeskManager::init() {
  // onCreate() fills s_instance, which makes later calls return here. The engine must already be
  // running for the first one.
  if (s_instance) return;
  auto& object = engine::Runtime::current().scene().create(ObjectName);
  object.keepAcrossLoads();
  object.addComponent<ZendeskManager>();
}

void ZendeskManager::onCreate() {
  // Set before the services are looked up, so the object counts as existing even when the help
  // desk could not be started.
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
