/*
 * Checks that pinning the zone fills in TZ only when it is unset, and that local times read the
 * same before and after. TZ belongs to the whole process, so the test saves it first and puts it
 * back after the last case.
 */
#include "engine/local_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace morvane {
namespace {

std::optional<std::string> zoneVariable() {
  const char* value = std::getenv("TZ");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setZoneVariable(const std::optional<std::string>& value) {
  if (value) {
    setenv("TZ", value->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // localtime_r need not look at TZ again by itself, so without this call a changed variable could
  // go unnoticed.
  tzset();
}

std::string localStamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

TEST(LocalTimeZone, PinningNamesTheZoneFileOnlyWhenNoZoneIsSetAndKeepsLocalTimes) {
  const std::optional<std::string> saved = zoneVariable();
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {{std::nullopt, ":/etc/localtime"}, {"CET-1", "CET-1"}};
  const std::time_t at = 1700000000;  // a fixed instant, not the clock
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)"));
    setZoneVariable(c.before);
    // Taken before pinning, under the case's own zone, so the comparison holds whatever zone the
    // machine uses.
    std::string expected = localStamp(at);
    engine::pinLocalTimeZone();
    EXPECT_EQ(zoneVariable(), c.after);
    EXPECT_EQ(localStamp(at), expected);
  }
  setZoneVariable(saved);
}

}  // namespace
}  // namespace morvane
