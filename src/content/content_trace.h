#pragma once

#include <string_view>

namespace morvane {

// The host's trace lines of content checks and downloads ("down start ...", "_startVerify ...").
// They go to the engine log, which the log writer records.
void contentTrace(std::string_view line);

}  // namespace morvane
