#include "src/frame/host_settings.h"

#include <stdexcept>

namespace morvane {

const std::vector<std::pair<std::string, std::string>>& HostSettings::defaults() {
  static const std::vector<std::pair<std::string, std::string>> values{
      {"traceHost", "trace.morvane.invalid"},
      {"configHost", "config.morvane.invalid"},
      {"contentHost", "content.morvane.invalid"},
      {"gameServerHost", "game.morvane.invalid"},
      // A CA bundle added to the system's for HTTPS (deployments with their own CA, tests).
      {"caFile", ""},
      // When a download over HTTPS fails, retry it over plain HTTP ("true") or not ("false").
      {"downloadSchemeFallback", "true"},
      // The game-server link over TLS ("true") or plain TCP ("false"); the server's certificate
      // must chain to caFile when one is given, else to the system's authorities.
      {"gameServerTls", "false"},
      {"crashReportAppId", "0000000000"},
      {"attributionDevKey", "0000000000000000000000"},
      {"attributionAppId", "0000000000"},
      // Ad mediation key (86 characters) and ad unit ids (16 hexadecimal characters each).
      {"adSdkKey", std::string(86, '0')},
      {"rewardedAdUnitId", "0000000000000000"},
      {"interstitialAdUnitId", "0000000000000000"},
      // Offerwall application ids (6 digits); the Android one is used.
      {"offerwallAppIdAndroid", "000000"},
      {"offerwallAppIdIos", "000000"},
      // Help desk: help-centre address, application id (48 hexadecimal characters), client id.
      {"helpCenterUrl", "https://help.morvane.invalid"},
      {"helpDeskAppId", std::string(48, '0')},
      {"helpDeskClientId", "mobile_sdk_client_00000000000000000000"},
  };
  return values;
}

HostSettings& HostSettings::Instance() {
  static HostSettings settings;
  return settings;
}

HostSettings::HostSettings() {
  reset();
}

void HostSettings::reset() {
  values_.clear();
  for (auto& [key, value] : defaults()) values_[key] = value;
}

bool HostSettings::known(const std::string& key) const {
  return values_.count(key) != 0;
}

const std::string& HostSettings::get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::out_of_range("unknown host setting \"" + key + "\"");
  return it->second;
}

void HostSettings::set(const std::string& key, std::string value) {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::out_of_range("unknown host setting \"" + key + "\"");
  it->second = std::move(value);
}

}  // namespace morvane
