#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace morvane {

// A loosely typed value as JSON gives it (and as script values are handed over): map of text to
// value, list, text, number, boolean, or null for an absent value. Maps keep their key order.
using LooseValue = nlohmann::ordered_json;

// Tolerant conversions of loosely typed values to typed ones: a missing or unconvertible value
// gives the caller's default and a warning or error line in the engine log; nothing is thrown.
class StringParser {
 public:
  // Numbered placeholders "{0}", "{1}", with optional alignment ("{0,5}", "{0,-5}") and numeric
  // formats (D, E, F, N, X with optional precision); "{{" and "}}" are literal braces. An absent
  // argument (null or past the end) is the empty text. A malformed format is logged as an error
  // and returned unchanged.
  static std::string Format(std::string_view format, std::span<const LooseValue> args);

  static std::string Object2String(const LooseValue& data, std::string defaultValue);
  static int Object2Int(const LooseValue& data, int defaultValue);
  static std::int64_t Object2Long(const LooseValue& data, std::int64_t defaultValue);
  static float Object2Float(const LooseValue& data, float defaultValue);
  static double Object2Double(const LooseValue& data, double defaultValue);
  static bool Object2Bool(const LooseValue& data, bool defaultValue);

  // An index outside the list (or no list) gives defaultValue; an item is converted with the
  // empty text / 0 / false as the conversion's default.
  static std::string ListItem2String(const LooseValue& list, int index, std::string defaultValue);
  static int ListItem2Int(const LooseValue& list, int index, int defaultValue);
  static std::int64_t ListItem2Long(const LooseValue& list, int index, std::int64_t defaultValue);
  static bool ListItem2Bool(const LooseValue& list, int index, bool defaultValue);

  // A missing key (or no map) gives defaultValue. Int and Long convert the value itself; Bool,
  // Float and String convert the value's text.
  static int DicItem2Int(const LooseValue& map, std::string_view key, int defaultValue);
  static std::int64_t DicItem2Long(const LooseValue& map, std::string_view key,
                                   std::int64_t defaultValue);
  static bool DicItem2Bool(const LooseValue& map, std::string_view key, bool defaultValue);
  static float DicItem2Float(const LooseValue& map, std::string_view key, float defaultValue);
  static std::string DicItem2String(const LooseValue& map, std::string_view key,
                                    std::string defaultValue);

  // The value under key when it is a map (a list), else null.
  static LooseValue DicItem2Dic(const LooseValue& map, std::string_view key);
  static LooseValue DicItem2List(const LooseValue& map, std::string_view key);

  // JSON text parsed; the result when it is a list (a map), else null.
  static LooseValue String2List(std::string_view text);
  static LooseValue String2Dict(std::string_view text);
  // The index-th text of the list parsed as a JSON map; null outside the list or when not a map.
  static LooseValue ListItem2Dic(const LooseValue& list, int index);
  // The map written as JSON text.
  static std::string Dict2String(const LooseValue& map);

  // The text form a value converts through: a text itself, numbers in their default form,
  // "True"/"False", maps and lists as JSON, null as "".
  static std::string TextOf(const LooseValue& value);
};

}  // namespace morvane
