#pragma once

#include <functional>
#include <string>

namespace morvane {

// The scripts' entry to Facebook and analytics. So far: the attribution data relayed at launch
// and the receiver it goes to. Process-wide, main thread.
class FacebookUtil {
 public:
  // The scripts' receiver, called with an event name and its payload. Only text payloads travel
  // yet ("conversion"); the script binding wraps the Lua function in one.
  using Receiver = std::function<void(const std::string& eventName, const std::string& payload)>;

  static FacebookUtil& Instance();

  void RegisterRcvListener(Receiver receiver) { m_luaRcvListener = std::move(receiver); }
  bool HasRcvListener() const { return static_cast<bool>(m_luaRcvListener); }

  // Stores the attribution data; with a receiver set, also calls it with ("conversion", data).
  void RcvConversionData(const std::string& data);
  const std::string& GetConversionData() const { return conversionData; }

  // Remote-notification registration exists for iOS only; nothing happens on Android.
  void RegisterNotificationListener() {}

  std::string conversionData;

 private:
  FacebookUtil() = default;
  Receiver m_luaRcvListener;
};

}  // namespace morvane
