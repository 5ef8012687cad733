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
};

}  // namespace morvane::sdk
