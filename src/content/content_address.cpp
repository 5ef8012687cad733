/*
 * Builds content-server addresses by joining text, from the platform base down to a single file
 * with its stamp. Nothing is checked or escaped, so callers supply well-formed parts.
 */
#include "src/content/content_address.h"

#include <time.h>

#include <cstdio>

namespace morvane {

std::string ContentAddress::platformBase(std::string_view webUrl) {
  // The slash is added here, so webUrl has to come without one at its end.
  return std::string(webUrl) + "/" + "Android" + "/";
}

std::string ContentAddress::versionFolder(std::string_view webUrl, std::string_view appVersion) {
  return platformBase(webUrl) + std::string(appVersion) + "/";
}

std::string ContentAddress::configFolder(std::string_view webUrl, std::string_view configVersion) {
  return platformBase(webUrl) + "Config_" + std::string(configVersion) + "/";
}

std::string ContentAddress::sceneFolder(std::string_view webUrl, std::string_view sceneVersion) {
  return platformBase(webUrl) + "Scene_" + std::string(sceneVersion) + "/";
}

std::string ContentAddress::stamped(std::string_view name, std::string_view stamp) {
  return std::string(name) + "?v=" + std::string(stamp);
}

std::string ContentAddress::fileAddress(const Uab& record, std::string_view stamp) {
  // No separator is inserted: "base/" and "a/b.x" with stamp "1" give "base/a/b.x?v=1".
  return stamped(record.ResPath() + record.FileName(), stamp);
}

std::string ContentAddress::stamp(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Hours 0 and 12 both become 12, and 15 becomes 3.
  int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  // The pattern "yyyymmddhhmmss" reads "mm" as minutes both times.
  char text[32];
  // At 15:04:09 on the 7th, the digits after the year are 0407030409. Stamps do not sort by time.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_min,
                local.tm_mday, hour12, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace morvane
