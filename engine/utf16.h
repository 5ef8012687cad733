#pragma once

#include <string>
#include <string_view>

namespace morvane::engine {

// Conversions between UTF-8 (how the host keeps text) and UTF-16 units (how text fields count
// and validate characters: a character outside the basic multilingual plane is two surrogate
// units). Malformed UTF-8 and lone surrogates become U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view units);
void appendUtf8(std::string& out, char32_t codePoint);

inline bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace morvane::engine
