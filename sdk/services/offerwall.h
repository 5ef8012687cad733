#pragma once

#include <functional>
#include <string>

namespace morvane::sdk {

// Events of the offer wall (main thread). Any may be empty.
struct OfferwallListener {
  std::function<void(const std::string& placement)> onShown;
  std::function<void(const std::string& placement)> onClosed;
  std::function<void(const std::string& placement, const std::string& error)> onFailedToShow;
};

// The offerwall: a wall of offers the player completes for rewards. Main thread.
class Offerwall {
 public:
  enum class LogLevel { Verbose, Info, Warning, Error };

  virtual ~Offerwall() = default;
  virtual void setLogLevel(LogLevel level) = 0;
  virtual void setListener(OfferwallListener listener) = 0;
  virtual void start(const std::string& appId) = 0;
  virtual bool started() const = 0;
  virtual void setUserId(const std::string& userId) = 0;
  // Opens the wall for a placement; the listener hears whether it showed and when it closed.
  virtual void show(const std::string& placement) = 0;
};

}  // namespace morvane::sdk
