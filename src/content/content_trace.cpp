#include "src/content/content_trace.h"

#include "engine/engine_log.h"

namespace morvane {

void contentTrace(std::string_view line) {
  engine::EngineLog::instance().log(line);
}

}  // namespace morvane
