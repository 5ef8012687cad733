#pragma once

#include "sdk/services/help_desk.h"
#include "sdk/services/journal.h"

namespace morvane::sdk {

// Records the calls; the application and client ids are credentials and are recorded masked.
class SimulatedHelpDesk : public HelpDesk {
 public:
  explicit SimulatedHelpDesk(Journal& journal) : journal_(journal) {}
  void init(const std::string& deviceId, const std::string& helpCenterUrl,
            const std::string& applicationId, const std::string& clientId) override;
  bool initialized() const override { return initialized_; }

 private:
  Journal& journal_;
  bool initialized_ = false;
};

}  // namespace morvane::sdk
