#pragma once

#include <string>

#include "sdk/services/help_desk.h"
#include "sdk/services/journal.h"

namespace morvane::sdk {

// Records the calls; the application and client ids are credentials and are recorded masked.
// An attached log archive is opened as a ZIP file, as the help desk would to upload it: the
// journal records its path and entry count, or why it could not be attached (logged as an error).
class SimulatedHelpDesk : public HelpDesk {
 public:
  explicit SimulatedHelpDesk(Journal& journal) : journal_(journal) {}
  void init(const std::string& deviceId, const std::string& helpCenterUrl,
            const std::string& applicationId, const std::string& clientId) override;
  bool initialized() const override { return initialized_; }
  void setUserInfo(const std::string& userId, const std::string& name) override;
  void openHelpCenter(const std::string& logArchive) override;
  void openRequestList(const std::string& logArchive) override;

  // The control: how many times a screen opened with a readable archive attached.
  int openedWithLogs() const { return openedWithLogs_; }

 private:
  void open(const char* screen, const std::string& logArchive);

  Journal& journal_;
  bool initialized_ = false;
  int openedWithLogs_ = 0;
};

}  // namespace morvane::sdk
