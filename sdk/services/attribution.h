#pragma once

#include <functional>
#include <string>

namespace morvane::sdk {

// Where the attribution service delivers its results (on the main thread). Either may be empty.
struct AttributionCallbacks {
  std::function<void(const std::string& conversionData)> onConversionDataSuccess;
  std::function<void(const std::string& error)> onConversionDataFail;
  std::string receiverName;  // the scene object that carries them, for the record
};

// Install attribution: which campaign brought the player. Started once at launch; its conversion
// data arrives later. Main thread.
class Attribution {
 public:
  virtual ~Attribution() = default;
  virtual void setCustomerUserId(const std::string& id) = 0;
  // The service's own identifier of this device.
  virtual std::string getDeviceId() = 0;
  virtual void initSdk(const std::string& devKey, const std::string& appId,
                       AttributionCallbacks callbacks) = 0;
  virtual void startSdk() = 0;
};

}  // namespace morvane::sdk
