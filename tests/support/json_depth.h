#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morvane::testing {

// One JSON reader tried against deeply nested input: `head` + arrays + `tail`, where `head`
// opens `headDepth` levels of its own, so the whole text is nested exactly as deep as asked.
struct JsonReaderCase {
  std::string reader;  // for the trace
  std::string where;   // what its errors name; empty for a reader that only answers nothing
  std::string head;
  int headDepth = 0;
  std::string tail;
  bool acceptsTheLimit = false;  // whether a text nested up to the limit reads without error
  // Reads the text; returns "" when it is accepted, else the error text.
  std::function<std::string(const std::string& text)> read;
};

// Reads each case at the depth limit (not refused for its depth; accepted when the case says
// so), one level past it and 100,000 levels deep (both refused naming `where` and the limit,
// without overflowing the stack).
void expectDepthLimit(const std::vector<JsonReaderCase>& cases);

}  // namespace morvane::testing
