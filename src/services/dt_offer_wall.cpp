/*
 * Forwards offerwall calls to the outside service and logs what its listener reports. Each method
 * fetches the service anew and does nothing further when it is not set up. Launch calls Init,
 * which configures and starts the service.
 */
#include "src/services/dt_offer_wall.h"

#include "engine/engine_log.h"
#include "sdk/services/services.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
// Logs an error itself when it returns null, so callers need only test the pointer.
sdk::Offerwall* offerwallService() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    engine::EngineLog::instance().error("DTOfferWall: the outside services are not set up");
    return nullptr;
  }
  return &services->offerwall();
}
}  // namespace

void DTOfferWall::Init() {
  auto* offerwall = offerwallService();
  if (!offerwall) return;
  offerwall->setLogLevel(sdk::Offerwall::LogLevel::Verbose);
  sdk::OfferwallListener listener;
  listener.onShown = [](const std::string& placement) {
    engine::EngineLog::instance().log("Offer Wall Shown for PlacementId: " + placement);
  };
  listener.onClosed = [](const std::string& placement) {
    engine::EngineLog::instance().log("Offer Wall Closed for PlacementId: " + placement);
  };
  listener.onFailedToShow = [](const std::string& placement, const std::string& error) {
    engine::EngineLog::instance().log("Offer Wall Failed To Show for PlacementId: " + placement +
                                      "with Error: " + error);
  };
  // The listener is installed before start, so that events raised from the start onwards are
  // logged.
  offerwall->setListener(std::move(listener));
  offerwall->start(HostSettings::Instance().get("offerwallAppIdAndroid"));
}

void DTOfferWall::setUserId(const std::string& userId) {
  if (auto* offerwall = offerwallService()) offerwall->setUserId(userId);
}

void DTOfferWall::ShowOfferwall(const std::string& placement) {
  // Logged before the service is looked up, so this line alone does not show that a wall was
  // opened.
  engine::EngineLog::instance().log("Showing Offer Wall");
  if (auto* offerwall = offerwallService()) offerwall->show(placement);
}

}  // namespace morvane
