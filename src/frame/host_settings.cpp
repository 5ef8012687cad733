#include "src/frame/host_settings.h"

#include <stdexcept>

#include "engine/text_case.h"
#include "engine/web/web_service.h"

namespace morvane {

namespace {

std::string_view withoutTrailingDot(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

// The host part of "host", "host:port" or "scheme://host:port/path".
std::string_view hostOf(std::string_view value) {
  if (auto scheme = value.find("://"); scheme != std::string_view::npos)
    value.remove_prefix(scheme + 3);
  value = value.substr(0, value.find_first_of("/?#"));
  if (value.starts_with('[')) return value.substr(0, value.find(']') + 1);
  return value.substr(0, value.find(':'));
}

}  // namespace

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
      // The Ed25519 public key (64 hexadecimal digits) content manifests must be signed with;
      // empty: unsigned manifests are taken as before (docs/signing.md).
      {"manifestPublicKey", ""},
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
      // The maker's web store: host ("host" or "host:port"), application id, platform digit,
      // test flag, signing key (48 letters and digits; never logged) and the checkout handler
      // start-up installs ("fetch": request the checkout URL and report the store's answer;
      // "none": scripts install their own through IAPManager.PurchaseKizorFunc).
      // The social Graph API: "host[:port]" (HTTPS) or "scheme://host:port"; a request's time
      // limit in seconds.
      {"graphHost", "graph.morvane.invalid"},
      {"graphTimeout", "20"},
      {"webStoreHost", "webstore.morvane.invalid"},
      {"webStoreAppId", "0"},
      {"webStorePlatform", "1"},
      {"webStoreTest", "false"},
      {"webStoreSigningKey", std::string(48, '0')},
      {"webStoreCheckout", "none"},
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

void HostSettings::AdviseWebRequests() {
  engine::WebService::instance().setHostAdvice(
      [](std::string_view host) { return Instance().adviceForHost(host); });
}

std::string HostSettings::adviceForHost(std::string_view host) const {
  host = withoutTrailingDot(host);
  std::string advice;
  for (const auto& [key, value] : values_) {
    std::string_view named = withoutTrailingDot(hostOf(value));
    if (named.empty() || !engine::equalsIgnoreAsciiCase(named, host)) continue;
    if (!advice.empty()) advice += "; ";
    advice += "settings." + key + " is not configured";
  }
  return advice;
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
