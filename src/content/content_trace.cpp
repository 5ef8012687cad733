/*
 * Forwards each trace line unchanged to the log writer's LuaPrint.
 */
#include "src/content/content_trace.h"

#include "src/diagnostics/log_writer.h"

namespace morvane {

void contentTrace(std::string_view line) {
  LogWriter::LuaPrint(line);
}

}  // namespace morvane
