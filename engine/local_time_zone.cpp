/*
 * Defaults TZ when absent (an empty value is kept), then loads it.
 */
#include "engine/local_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace morvane::engine {

void pinLocalTimeZone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace morvane::engine
