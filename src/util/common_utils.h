#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace morvane {

// Class-level helpers the scripts call. This file holds the custom-numeric conversions: an integer
// written in a positional system whose digits are the characters of an alphabet.
class CommonUtils {
 public:
  static constexpr std::string_view DefaultCode = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr int MaxCustomDigits = 32;

  // Fails for an empty (or one-character) alphabet, a value still negative after 2^32 is added, or
  // a result longer than 32 digits.
  static engine::Result<std::string> ToCustomNumeric(std::int64_t i,
                                                     std::string_view customCode = DefaultCode);
  // Characters not in the (upper-cased, trimmed) alphabet add nothing but keep their position.
  // Fails for an empty alphabet.
  static engine::Result<std::int64_t> FromCustomNumeric(std::string_view str,
                                                        std::string_view customCode = DefaultCode);
};

}  // namespace morvane
