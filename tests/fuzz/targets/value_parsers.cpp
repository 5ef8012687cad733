// The value parsers scripts feed: JSON texts to lists and maps and the loose conversions over
// what they hold, the numbered format over those values, custom-numeric digits, and the number
// text form. The input's first line is a format, the rest a JSON text.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/util/common_utils.h"
#include "src/util/number_text.h"
#include "src/util/string_parser.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using morvane::LooseValue;
using morvane::StringParser;

void convertEach(const LooseValue& value) {
  (void)StringParser::Object2String(value, "");
  (void)StringParser::Object2Int(value, 0);
  (void)StringParser::Object2Long(value, 0);
  (void)StringParser::Object2Float(value, 0);
  (void)StringParser::Object2Double(value, 0);
  (void)StringParser::Object2Bool(value, false);
  (void)StringParser::TextOf(value);
}

void readNumberText(std::string_view digits) {
  const auto value = morvane::CommonUtils::FromCustomNumeric(digits);
  FUZZ_CHECK(value.ok());
  if (value.value() < 0) return;
  // Non-negative values write and read back through the default alphabet.
  const auto written = morvane::CommonUtils::ToCustomNumeric(value.value());
  if (written.ok()) {
    FUZZ_CHECK(morvane::CommonUtils::FromCustomNumeric(written.value()).value() == value.value());
  }
}

void writeNumber(std::string_view bytes) {
  if (bytes.size() < sizeof(double)) return;
  double number;
  std::memcpy(&number, bytes.data(), sizeof number);
  const std::string text = morvane::doubleToText(number);
  if (!std::isfinite(number)) return;
  // The shortest digits read back to the same value.
  FUZZ_CHECK(std::strtod(text.c_str(), nullptr) == number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  const std::string_view input = morvane::fuzz::textOf(data, size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view format = input.substr(0, lineEnd);
  const std::string_view json =
      lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

  const LooseValue list = StringParser::String2List(json);
  const LooseValue map = StringParser::String2Dict(json);
  FUZZ_CHECK(list.is_null() || list.is_array());
  FUZZ_CHECK(map.is_null() || map.is_object());
  std::vector<LooseValue> args;
  if (list.is_array()) {
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      args.push_back(list[static_cast<std::size_t>(i)]);
      convertEach(list[static_cast<std::size_t>(i)]);
      (void)StringParser::ListItem2Dic(list, i);
      (void)StringParser::ListItem2Long(list, i, 0);
    }
  }
  if (map.is_object()) {
    for (const auto& [key, value] : map.items()) {
      convertEach(value);
      (void)StringParser::DicItem2Float(map, key, 0);
      (void)StringParser::DicItem2Bool(map, key, false);
    }
    // A map written as text reads back to the same map.
    FUZZ_CHECK(StringParser::String2Dict(StringParser::Dict2String(map)) == map);
  }
  (void)StringParser::Format(format, args);
  readNumberText(format);
  writeNumber(json);
  return 0;
}
