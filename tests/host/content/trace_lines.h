#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace morvane::testing {

// Points the log writer at a fresh folder and reads back the trace lines it wrote there (texts
// without their time stamps); the writer is shut down again at the end.
class TraceLines {
 public:
  TraceLines();
  ~TraceLines();
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  // Every plain line written so far, the log file's own first line left out.
  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;

 private:
  TempDir dir_;
};

}  // namespace morvane::testing
