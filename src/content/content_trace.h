#pragma once

#include <string_view>

namespace morvane {

// The host's trace lines of content checks and downloads ("down start ...", "_startVerify ...").
// They are host trace lines of the log writer.
void contentTrace(std::string_view line);

}  // namespace morvane
