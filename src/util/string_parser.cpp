/*
 * Converts loosely typed JSON values to plain types and fills "{0}" style format strings, logging
 * trouble instead of throwing it at the caller. The Object2X conversions to numbers and bool pass
 * a converter to convertOr, which logs and falls back to the default. The ListItem2X and DicItem2X
 * methods first look up an element and then use those conversions, but treat the default
 * differently. TextOf is the common plain-text form, used by the formatter, the error messages and
 * several lookups.
 */
#include "src/util/string_parser.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/text_case.h"
#include "src/util/number_text.h"

namespace morvane {
namespace {

// Why a conversion failed; the name goes into the logged error.
enum class Failure { Format, Overflow, InvalidCast };

const char* failureName(Failure failure) {
  switch (failure) {
    case Failure::Format:
      return "FormatError";
    case Failure::Overflow:
      return "OverflowError";
    case Failure::InvalidCast:
      return "InvalidCastError";
  }
  // Reached only by a value that is none of the enumerators.
  return "FormatError";
}

// Either a value or the reason there is none; failure means nothing while value is set.
template <class T>
struct Converted {
  std::optional<T> value;
  Failure failure = Failure::Format;
  static Converted fail(Failure f) { return {std::nullopt, f}; }
};

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for negative values other than EOF.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Whole-text integer: optional blanks, an optional sign, digits.
template <class Int>
Converted<Int> parseInteger(std::string_view text) {
  text = engine::trimAsciiBlanks(text);
  // std::from_chars does not take a leading plus, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return Converted<Int>::fail(Failure::Format);
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return Converted<Int>::fail(Failure::Overflow);
  // The whole text must be used up: "12.5" stops at the point and is a FormatError, not 12.
  if (ec != std::errc() || end != text.data() + text.size())
    return Converted<Int>::fail(Failure::Format);
  return {value};
}

// Same steps as parseInteger, but fractions and exponents are read as well: "1e3" is 1000, while
// "1e400" is an OverflowError.
Converted<double> parseReal(std::string_view text) {
  text = engine::trimAsciiBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return Converted<double>::fail(Failure::Format);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return Converted<double>::fail(Failure::Overflow);
  if (ec != std::errc() || end != text.data() + text.size())
    return Converted<double>::fail(Failure::Format);
  return {value};
}

template <class Int>
Converted<Int> toInteger(const LooseValue& data) {
  using Limits = std::numeric_limits<Int>;
  // Must be tested before is_number_integer, which is also true for unsigned values; reading one
  // above the int64 maximum as signed would wrap it to a negative number.
  if (data.is_number_unsigned()) {
    const auto v = data.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(Limits::max()))
      return Converted<Int>::fail(Failure::Overflow);
    return {static_cast<Int>(v)};
  }
  if (data.is_number_integer()) {
    const auto v = data.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(Limits::min()) ||
        v > static_cast<std::int64_t>(Limits::max()))
      return Converted<Int>::fail(Failure::Overflow);
    return {static_cast<Int>(v)};
  }
  if (data.is_number_float()) {
    // Nearest integer, halves to even (the default rounding mode).
    const double rounded = std::nearbyint(data.get<double>());
    // The upper bound is written as -min and excluded because the int64 maximum has no exact
    // double, while 2^63 does. For int, 2147483647.5 rounds to 2147483648 and overflows. The
    // negated test also sends NaN to the failure branch, as its comparisons are false.
    if (!(rounded >= static_cast<double>(Limits::min()) &&
          rounded < -static_cast<double>(Limits::min())))
      return Converted<Int>::fail(Failure::Overflow);
    return {static_cast<Int>(rounded)};
  }
  if (data.is_boolean()) return {static_cast<Int>(data.get<bool>() ? 1 : 0)};
  if (data.is_string()) return parseInteger<Int>(data.get_ref<const std::string&>());
  // Arrays and objects end here; convertOr has already dealt with null.
  return Converted<Int>::fail(Failure::InvalidCast);
}

Converted<double> toReal(const LooseValue& data) {
  if (data.is_number()) return {data.get<double>()};
  if (data.is_boolean()) return {data.get<bool>() ? 1.0 : 0.0};
  if (data.is_string()) return parseReal(data.get_ref<const std::string&>());
  return Converted<double>::fail(Failure::InvalidCast);
}

// Numbers count as true when they are not zero, but text must spell true or false in any letter
// case: the number 1 is true, the text "1" is a FormatError.
Converted<bool> toBool(const LooseValue& data) {
  if (data.is_boolean()) return {data.get<bool>()};
  if (data.is_number()) return {data.get<double>() != 0.0};
  if (data.is_string()) {
    std::string_view text = engine::trimAsciiBlanks(data.get_ref<const std::string&>());
    if (equalsIgnoreCase(text, "true")) return {true};
    if (equalsIgnoreCase(text, "false")) return {false};
    return Converted<bool>::fail(Failure::Format);
  }
  return Converted<bool>::fail(Failure::InvalidCast);
}

// The shared shape of every Object2X: null warns, failure logs an error, both give the default.
template <class T, class Convert>
T convertOr(const LooseValue& data, T defaultValue, const char* typeName, Convert convert) {
  // Checked before converting, so an absent value is a warning while a present but unusable one is
  // an error.
  if (data.is_null()) {
    engine::EngineLog::instance().warning(std::string("Can not convert null to ") + typeName + ".");
    return defaultValue;
  }
  auto result = convert(data);
  if (result.value) return *result.value;
  engine::EngineLog::instance().error("Can not convert " + StringParser::TextOf(data) + " to " +
                                      typeName + " with " + failureName(result.failure));
  return defaultValue;
}

// Returns null for a value that is not an array or an index out of range, including a negative
// one. The pointer refers into the list, so it lasts only as long as the list is alive and
// unchanged.
const LooseValue* listItem(const LooseValue& list, int index) {
  if (!list.is_array() || index < 0 || static_cast<std::size_t>(index) >= list.size())
    return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

// Null means that the map is no object or lacks the key. A key holding JSON null still returns a
// pointer, to a null value.
const LooseValue* mapItem(const LooseValue& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : &*it;
}

// The value's text as a loose text value (null stays null, so it warns as absent).
LooseValue textValue(const LooseValue& value) {
  return value.is_null() ? LooseValue() : LooseValue(StringParser::TextOf(value));
}

// Text that is not JSON, or nests too deeply to handle, reads as nothing.
LooseValue parseLoose(std::string_view text) {
  // Bad text becomes null, the same as the valid text "null", so callers cannot tell the two
  // apart.
  auto parsed = engine::parseOrderedJson(text, "StringParser");
  return parsed ? std::move(parsed).value() : LooseValue();
}

// --- Format ---

std::string groupThousands(const std::string& fixed) {
  // Skips the minus sign, so that it is never counted as a digit.
  std::size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  std::size_t point = fixed.find('.');
  if (point == std::string::npos) point = fixed.size();
  std::string out = fixed.substr(0, start);
  for (std::size_t i = start; i < point; ++i) {
    out.push_back(fixed[i]);
    // Digits still to come before the point; a comma goes in where they form whole groups of
    // three. "-1234567.50" has six left after the 1 and three after the 4, giving "-1,234,567.50".
    const std::size_t left = point - i - 1;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out + fixed.substr(point);
}

// Numeric format strings on numbers; anything else (or a non-number) gives the plain text.
std::string formatItem(const LooseValue& value, std::string_view code) {
  if (code.empty() || !value.is_number()) return StringParser::TextOf(value);
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  std::optional<int> precision;
  if (code.size() > 1) {
    int p = 0;
    auto [end, ec] = std::from_chars(code.data() + 1, code.data() + code.size(), p);
    // A number above 99 or trailing characters make the code unknown, and the value appears as
    // plain text.
    if (ec != std::errc() || end != code.data() + code.size() || p > 99)
      return StringParser::TextOf(value);
    precision = p;
  }
  const bool integral = value.is_number_integer();
  // Large enough for the longest case: the largest double has 309 integer digits, which with a
  // sign, a point and 99 decimals makes 410 characters.
  char buffer[512];
  switch (kind) {
    case 'D': {
      // D and X apply to integers only; a float leaves the switch and is written as plain text.
      if (!integral) break;
      std::string digits = StringParser::TextOf(value);
      const bool negative = digits[0] == '-';
      if (negative) digits.erase(0, 1);
      // The precision counts digits without the sign: -42 with "D5" becomes "-00042".
      if (precision && static_cast<int>(digits.size()) < *precision)
        digits.insert(0, static_cast<std::size_t>(*precision) - digits.size(), '0');
      return (negative ? "-" : "") + digits;
    }
    case 'X': {
      if (!integral) break;
      const std::int64_t v = value.get<std::int64_t>();
      // A value in the 32-bit range is shown as a 32-bit pattern, so -1 gives "FFFFFFFF" and not
      // sixteen digits.
      const bool fits32 = v >= std::numeric_limits<std::int32_t>::min() &&
                          v <= std::numeric_limits<std::int32_t>::max();
      const std::uint64_t bits = fits32 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                                        : static_cast<std::uint64_t>(v);
      // The letter's case selects the case of the digits: 255 gives "00ff" with "x4" and "00FF"
      // with "X4".
      std::snprintf(buffer, sizeof buffer, code[0] == 'x' ? "%0*llx" : "%0*llX",
                    precision.value_or(0), static_cast<unsigned long long>(bits));
      return buffer;
    }
    case 'F':
    case 'N': {
      // Two decimals unless the code gives a number: 1234.5 is "1234.50" with F and "1,234.50"
      // with N.
      std::snprintf(buffer, sizeof buffer, "%.*f", precision.value_or(2), value.get<double>());
      return kind == 'N' ? groupThousands(buffer) : std::string(buffer);
    }
    case 'E': {
      std::snprintf(buffer, sizeof buffer, "%.*E", precision.value_or(6), value.get<double>());
      // Three exponent digits: "1.500000E+003".
      std::string text = buffer;
      const std::size_t e = text.find('E');
      // The exponent's digits begin at e + 2, after the letter and the sign. "1.500000E+03" has
      // two of them, so one zero is inserted there.
      if (e != std::string::npos && text.size() - e - 2 < 3)
        text.insert(e + 2, 3 - (text.size() - e - 2), '0');
      if (code[0] == 'e') text[e] = 'e';
      return text;
    }
    default:
      break;
  }
  return StringParser::TextOf(value);
}

constexpr int kMaxAlignment = 1000000;

// A positive width pads on the left, a negative one on the right; longer text is never cut. Width
// is counted in bytes, so a non-ASCII UTF-8 character takes up more than one.
std::string align(std::string text, int width) {
  const std::size_t w = static_cast<std::size_t>(width < 0 ? -width : width);
  if (text.size() >= w) return text;
  if (width < 0) return text + std::string(w - text.size(), ' ');
  return std::string(w - text.size(), ' ') + text;
}

// Returns nullopt on a malformed format.
std::optional<std::string> formatPlaceholders(std::string_view format,
                                              std::span<const LooseValue> args) {
  std::string out;
  out.reserve(format.size());
  // Copies plain text and replaces each placeholder in a single pass. "{0,10:N2}" with 1234.5
  // splits into index 0, width 10 and code "N2"; the item becomes "1,234.50" and is padded with
  // two blanks in front.
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A closing brace seen here belongs to no placeholder, so it must be doubled to stand for
    // itself.
    if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out.push_back('}');
        ++i;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out.push_back('{');
      ++i;
      continue;
    }
    // Takes the first closing brace, so a format code cannot contain one.
    const std::size_t close = format.find('}', i);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view body = format.substr(i + 1, close - i - 1);
    std::string_view code;
    // The colon is split off before the comma is looked for, so a comma after the colon stays part
    // of the code.
    if (auto colon = body.find(':'); colon != std::string_view::npos) {
      code = body.substr(colon + 1);
      body = body.substr(0, colon);
    }
    int width = 0;
    if (auto comma = body.find(','); comma != std::string_view::npos) {
      std::string_view w = engine::trimAsciiBlanks(body.substr(comma + 1));
      body = body.substr(0, comma);
      if (!w.empty() && w.front() == '+') return std::nullopt;
      auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), width);
      if (w.empty() || ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
      // As .NET's composite formats: a width of a million or more is malformed, so a script's
      // text cannot ask for gigabytes of padding (nor for INT_MIN, which has no magnitude).
      if (width <= -kMaxAlignment || width >= kMaxAlignment) return std::nullopt;
    }
    body = engine::trimAsciiBlanks(body);
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), index);
    if (body.empty() || ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    // An index beyond the arguments is not malformed: it formats as null, which is empty text,
    // still padded to the width.
    const LooseValue absent;
    const LooseValue& arg = index < args.size() ? args[index] : absent;
    out += align(formatItem(arg, code), width);
    // Continues after the closing brace, so braces inside an inserted value are not read as
    // placeholders.
    i = close;
  }
  return out;
}

}  // namespace

// Null becomes empty text, strings come without quotes, booleans are capitalised, and a float with
// an integral value has no point, so 3.0 gives "3". Arrays and objects become compact JSON, with
// invalid UTF-8 replaced instead of throwing.
std::string StringParser::TextOf(const LooseValue& value) {
  switch (value.type()) {
    case LooseValue::value_t::null:
      return "";
    case LooseValue::value_t::string:
      return value.get<std::string>();
    case LooseValue::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case LooseValue::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case LooseValue::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case LooseValue::value_t::number_float:
      return doubleToText(value.get<double>());
    default:
      return value.dump(-1, ' ', false, LooseValue::error_handler_t::replace);
  }
}

std::string StringParser::Format(std::string_view format, std::span<const LooseValue> args) {
  // A malformed format is returned unchanged, never half filled in.
  if (auto formatted = formatPlaceholders(format, args)) return std::move(*formatted);
  engine::EngineLog::instance().error("StringParser.Format: malformed format \"" +
                                      std::string(format) + "\"");
  return std::string(format);
}

// Only null gives the default; every other value has a text form, so nothing else can fail here.
std::string StringParser::Object2String(const LooseValue& data, std::string defaultValue) {
  if (data.is_null()) {
    engine::EngineLog::instance().warning("data is null");
    return defaultValue;
  }
  return TextOf(data);
}

int StringParser::Object2Int(const LooseValue& data, int defaultValue) {
  return convertOr(data, defaultValue, "int", toInteger<int>);
}

std::int64_t StringParser::Object2Long(const LooseValue& data, std::int64_t defaultValue) {
  return convertOr(data, defaultValue, "long", toInteger<std::int64_t>);
}

// Reads the value as a double and narrows it, passing on the reason when that fails.
float StringParser::Object2Float(const LooseValue& data, float defaultValue) {
  return convertOr(data, defaultValue, "float", [](const LooseValue& v) {
    auto real = toReal(v);
    if (!real.value) return Converted<float>::fail(real.failure);
    return Converted<float>{static_cast<float>(*real.value)};
  });
}

double StringParser::Object2Double(const LooseValue& data, double defaultValue) {
  return convertOr(data, defaultValue, "double", toReal);
}

bool StringParser::Object2Bool(const LooseValue& data, bool defaultValue) {
  return convertOr(data, defaultValue, "bool", toBool);
}

// In the ListItem2X conversions with a default, that default covers only a missing item. An item
// that is there but null or unusable gives an empty text, 0 or false instead.
std::string StringParser::ListItem2String(const LooseValue& list, int index,
                                          std::string defaultValue) {
  const LooseValue* item = listItem(list, index);
  return item ? Object2String(*item, "") : defaultValue;
}

int StringParser::ListItem2Int(const LooseValue& list, int index, int defaultValue) {
  const LooseValue* item = listItem(list, index);
  return item ? Object2Int(*item, 0) : defaultValue;
}

std::int64_t StringParser::ListItem2Long(const LooseValue& list, int index,
                                         std::int64_t defaultValue) {
  const LooseValue* item = listItem(list, index);
  return item ? Object2Long(*item, 0) : defaultValue;
}

bool StringParser::ListItem2Bool(const LooseValue& list, int index, bool defaultValue) {
  const LooseValue* item = listItem(list, index);
  return item ? Object2Bool(*item, false) : defaultValue;
}

// Unlike the list versions, the default applies both to a missing key and to a value that cannot
// be converted. Only the second case is logged.
int StringParser::DicItem2Int(const LooseValue& map, std::string_view key, int defaultValue) {
  const LooseValue* item = mapItem(map, key);
  return item ? Object2Int(*item, defaultValue) : defaultValue;
}

std::int64_t StringParser::DicItem2Long(const LooseValue& map, std::string_view key,
                                        std::int64_t defaultValue) {
  const LooseValue* item = mapItem(map, key);
  return item ? Object2Long(*item, defaultValue) : defaultValue;
}

// Goes through text, so it is stricter than Object2Bool: JSON true becomes "True" and is accepted,
// but the number 1 becomes "1", which logs an error and gives the default.
bool StringParser::DicItem2Bool(const LooseValue& map, std::string_view key, bool defaultValue) {
  const LooseValue* item = mapItem(map, key);
  return item ? Object2Bool(textValue(*item), defaultValue) : defaultValue;
}

// Also goes through text: 0.5 and "0.5" both work, while JSON true becomes "True" and falls back
// to the default, where Object2Float would give 1.
float StringParser::DicItem2Float(const LooseValue& map, std::string_view key, float defaultValue) {
  const LooseValue* item = mapItem(map, key);
  return item ? Object2Float(textValue(*item), defaultValue) : defaultValue;
}

std::string StringParser::DicItem2String(const LooseValue& map, std::string_view key,
                                         std::string defaultValue) {
  const LooseValue* item = mapItem(map, key);
  return item ? Object2String(textValue(*item), std::move(defaultValue)) : defaultValue;
}

// Returns a copy, or null without logging when the key is missing or holds another type. Text that
// contains JSON is not parsed here.
LooseValue StringParser::DicItem2Dic(const LooseValue& map, std::string_view key) {
  const LooseValue* item = mapItem(map, key);
  return item && item->is_object() ? *item : LooseValue();
}

LooseValue StringParser::DicItem2List(const LooseValue& map, std::string_view key) {
  const LooseValue* item = mapItem(map, key);
  return item && item->is_array() ? *item : LooseValue();
}

// Valid JSON of any other kind also gives null, so a result that is not null is certain to be an
// array.
LooseValue StringParser::String2List(std::string_view text) {
  LooseValue parsed = parseLoose(text);
  return parsed.is_array() ? parsed : LooseValue();
}

LooseValue StringParser::String2Dict(std::string_view text) {
  LooseValue parsed = parseLoose(text);
  return parsed.is_object() ? parsed : LooseValue();
}

LooseValue StringParser::ListItem2Dic(const LooseValue& list, int index) {
  const LooseValue* item = listItem(list, index);
  if (!item) return LooseValue();
  // Text is parsed as JSON; any other item is written out and parsed again, so an object comes
  // back as a copy and a number as null. The temporary text lives until the call returns, which is
  // long enough for the view passed in.
  return String2Dict(item->is_string() ? item->get_ref<const std::string&>() : TextOf(*item));
}

// Accepts any value, not just objects. It differs from TextOf for simple ones: null gives "null"
// and strings keep their quotes.
std::string StringParser::Dict2String(const LooseValue& map) {
  // Invalid UTF-8 in a text must not throw out of a log-and-default helper.
  return map.dump(-1, ' ', false, LooseValue::error_handler_t::replace);
}

}  // namespace morvane
