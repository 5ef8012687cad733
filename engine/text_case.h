#pragma once

#include <string>
#include <string_view>

namespace morvane::engine {

// ASCII-only case folding: asset, bundle and script names are compared this way, independent of
// the process locale.
inline std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace morvane::engine
