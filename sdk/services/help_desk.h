#pragma once

#include <string>

namespace morvane::sdk {

// The help desk (help centre and support requests). Main thread.
class HelpDesk {
 public:
  virtual ~HelpDesk() = default;
  virtual void init(const std::string& deviceId, const std::string& helpCenterUrl,
                    const std::string& applicationId, const std::string& clientId) = 0;
  virtual bool initialized() const = 0;
  virtual void setUserInfo(const std::string& userId, const std::string& name) = 0;
  // Open the help centre or the player's request list with the log archive (a ZIP file) attached.
  virtual void openHelpCenter(const std::string& logArchive) = 0;
  virtual void openRequestList(const std::string& logArchive) = 0;
};

}  // namespace morvane::sdk
