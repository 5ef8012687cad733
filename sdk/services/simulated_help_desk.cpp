#include "sdk/services/simulated_help_desk.h"

namespace morvane::sdk {

void SimulatedHelpDesk::init(const std::string& deviceId, const std::string& helpCenterUrl,
                             const std::string& applicationId, const std::string& clientId) {
  journal_.call("helpDesk", "init",
                {deviceId, helpCenterUrl, Journal::mask(applicationId), Journal::mask(clientId)});
  initialized_ = true;
}

}  // namespace morvane::sdk
