#pragma once

#include "sdk/services/crash_reporting.h"
#include "sdk/services/journal.h"

namespace morvane::sdk {

// Records the calls; there are no crashes to report here.
class SimulatedCrashReporting : public CrashReporting {
 public:
  explicit SimulatedCrashReporting(Journal& journal) : journal_(journal) {}
  void init(const std::string& applicationId) override;
  void setUserId(const std::string& userId) override;
  bool initialized() const override { return initialized_; }
  std::string userId() const override { return userId_; }

 private:
  Journal& journal_;
  bool initialized_ = false;
  std::string userId_;
};

}  // namespace morvane::sdk
