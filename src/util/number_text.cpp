/*
 * Turns floating-point numbers into the text scripts see. toText settles NaN, the infinities and
 * zero itself, and has std::to_chars write the shortest scientific form of the rest. layout then
 * splits that form into digits and exponent and places the point, zeros or exponent by hand.
 */
#include "src/util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace morvane {
namespace {

// Takes the shortest scientific form ("-1.2345e+02") and lays it out.
std::string layout(std::string_view scientific) {
  bool negative = false;
  if (!scientific.empty() && scientific.front() == '-') {
    negative = true;
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const int exponent =
      e == std::string_view::npos ? 0 : std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent alone picks the notation: 1e+15 becomes "1E+15", while 1e-05 stays plain as
  // "0.00001".
  if (exponent >= 15 || exponent < -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "E-" : "E+";
    std::string magnitude = std::to_string(std::abs(exponent));
    if (magnitude.size() < 2) magnitude.insert(0, "0");
    return out + magnitude;
  }
  if (exponent < 0) {
    // "1.5e-04" gives three zeros after the point: "0.00015".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  // "1.5e+03" has digits "15" and four integer places, giving "1500"; "1.2345e+02" has three,
  // giving "123.45".
  if (digits.size() <= integerDigits) {
    out += digits + std::string(integerDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
  }
  return out;
}

template <class T>
std::string toText(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it loses its sign here.
  if (value == 0) return "0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return layout(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

std::string doubleToText(double value) {
  return toText(value);
}
std::string floatToText(float value) {
  return toText(value);
}

}  // namespace morvane
