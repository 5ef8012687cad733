#pragma once

#include <string>

namespace morvane::sdk {

// Crash reporting: started with the application's id; crashes are then reported under the
// player's user id once it is known. Main thread.
class CrashReporting {
 public:
  virtual ~CrashReporting() = default;
  virtual void init(const std::string& applicationId) = 0;
  virtual void setUserId(const std::string& userId) = 0;
  virtual bool initialized() const = 0;
  virtual std::string userId() const = 0;
};

}  // namespace morvane::sdk
