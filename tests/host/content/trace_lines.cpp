/*
 * Configures the log writer on a temporary folder with counters in memory, then reads the current
 * log file back and reduces each plain line to its message.
 */
#include "tests/host/content/trace_lines.h"

#include <sstream>

#include "src/diagnostics/log_counter_store.h"
#include "src/diagnostics/log_writer.h"

namespace morvane::testing {

TraceLines::TraceLines() : dir_("morvane-trace") {
  LogWriter::Configure(dir_.path(), std::make_unique<MemoryCounterStore>());
}

TraceLines::~TraceLines() {
  // Runs before dir_ is destroyed, so the writer lets go while its folder still exists.
  LogWriter::Shutdown();
}

std::vector<std::string> TraceLines::lines() const {
  std::vector<std::string> out;
  if (!LogWriter::IsInited()) return out;
  std::istringstream text(readFile(LogWriter::CurrentLogPath()));
  std::string line;
  while (std::getline(text, line)) {
    // A plain line has ": " right after the stamp's tab. Lines with a level such as "Error: " and
    // unstamped stack lines do not match and are left out.
    auto tab = line.find("\t: ");
    if (tab == std::string::npos) continue;
    std::string message = line.substr(tab + 3);
    if (message.starts_with("log file init ")) continue;
    out.push_back(message);
  }
  return out;
}

bool TraceLines::contains(const std::string& fragment) const {
  for (const auto& line : lines())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace morvane::testing
