#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"

namespace morvane {

class Regex;

// Class-level helpers the scripts call: the custom-numeric conversions (an integer written in a
// positional system whose digits are the characters of an alphabet) and the size and colour
// markup stripper.
class CommonUtils {
 public:
  // One opening tag found by the markup stripper; positions count characters (code points).
  struct rich_setting {
    std::int32_t pIdx = 0;
    std::int32_t pLength = 1;  // the opening tag's length
    std::int32_t sIdx = 0;     // just after the matching closing tag; 0 while unmatched
    std::int32_t sLength = 1;
    std::string settingParam;
  };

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

  // The text without its <size=N> and lower-case <color=#rrggbb> / <color=#rrgg> tags; a text
  // whose closing tags do not all follow an opening one comes back unchanged.
  static std::string trim_rich_string(std::string_view text);
  // One kind of tag: `pattern` finds an opening tag and captures its parameter, `openingPrefix`
  // is the tag up to the parameter ("<size="), `closingTag` the closing tag ("</size>"). At most
  // ten tags of each side are looked at. Fails for a pattern that does not compile.
  static engine::Result<std::string> _trim_rich_string(std::string_view text,
                                                       std::string_view pattern,
                                                       std::string_view openingPrefix,
                                                       std::string_view closingTag);
  // The opening tags as the stripper records and matches them, in text order; `matched` is false
  // when a closing tag found no opening tag before it.
  static std::vector<rich_setting> richSettings(std::string_view text, const Regex& pattern,
                                                std::string_view openingPrefix,
                                                std::string_view closingTag, bool& matched);
};

}  // namespace morvane
