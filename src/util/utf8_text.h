#pragma once

#include <cstddef>
#include <string_view>

namespace morvane {

// The number of characters (code points) in UTF-8 text: bytes that do not continue a sequence.
inline std::size_t utf8CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace morvane
