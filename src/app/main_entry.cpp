/*
 * Posts a start-up trace whose outcome reaches nothing but the log, then hands control to the
 * facade with StartUpCommand, which creates the managers.
 */
#include "src/app/main_entry.h"

#include "engine/engine_log.h"
#include "engine/web/web_service.h"
#include "src/app/game_manager.h"
#include "src/app/startup_command.h"
#include "src/frame/facade.h"
#include "src/frame/host_settings.h"

namespace morvane {

std::string Main::traceAddress() {
  return "https://" + HostSettings::Instance().traceHost() +
         "/maven-logwriter/trace/log/tarnwick/ver1";
}

void Main::PostData(const std::string& url, const std::string& strData) {
  auto options = engine::WebRequestOptions::post(url, GameManager::asciiBody(strData),
                                                 "application/x-www-form-urlencoded");
  // Start-up does not wait for the trace, so neither does the frame clock.
  options.holdsFrameClock = false;
  // The callback captures nothing, so it stays valid even if the Main component is gone when the
  // answer comes.
  engine::WebService::instance().startDetached(std::move(options), [](engine::WebRequest& request) {
    if (!request.succeeded())
      engine::EngineLog::instance().error("post splash " + request.errorText());
  });
}

void Main::onStart() {
  // This runs before StartUp, so it can rely on static GameManager functions but not on a
  // registered manager.
  PostData(traceAddress(), GameManager::startupTraceText());
  AppFacade::Instance().StartUp(commandOf<StartUpCommand>());
}

}  // namespace morvane
