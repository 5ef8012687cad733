#pragma once

namespace morvane::engine {

// While TZ is unset, glibc checks the zone file again on every mktime call (a stat of
// /etc/localtime each time); libzip converts each entry's time with mktime when it opens an
// archive, so every bundle open paid one stat per entry. This names the zone glibc reads anyway
// (":/etc/localtime"), so it is read once: local times stay the same. A TZ already set is kept.
// Call once at start-up, before any thread starts (it changes the environment).
void pinLocalTimeZone();

}  // namespace morvane::engine
