/*
 * Turns the store's localised price into the text reported to scripts, reads a number back out of
 * such a text, and writes amounts as money. The separators come from a format chosen by the
 * device's language. Parsing and formatting take that format as an argument, so they do not look
 * at the running engine themselves.
 */
#include "src/services/store_price.h"

#include <cmath>
#include <cstdio>

#include "engine/runtime.h"
#include "engine/text_case.h"
#include "src/util/regex.h"

namespace morvane {

namespace {

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the last UTF-8 character of a non-empty text starts.
std::size_t lastCharacterStart(std::string_view text) {
  // Continuation bytes start with the bits 10, so stepping back over them reaches the lead byte,
  // three bytes from the end for a € sign. An empty text would make size() - 1 wrap around.
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The number in `text`, written with the format's separators: digits with group separators
// before the decimal separator, digits after it. None for anything else.
std::optional<double> readNumber(std::string_view text, const DeviceNumberFormat& format) {
  std::string plain;
  bool decimal = false;
  bool digits = false;
  for (char c : text) {
    if (isAsciiDigit(c)) {
      plain += c;
      digits = true;
    } else if (c == format.decimalSeparator && !decimal) {
      plain += '.';
      decimal = true;
    } else if (c == format.groupSeparator && !decimal && digits) {
      // Group separators are dropped without checking that groups hold three digits, but one
      // before the first digit or after the decimal separator fails the whole text.
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return std::strtod(plain.c_str(), nullptr);
}

}  // namespace

DeviceNumberFormat DeviceNumberFormat::forLanguage(std::string_view language) {
  struct Culture {
    const char* language;
    char decimal, group;
    const char* symbol;
    bool symbolFirst;
  };
  // The cultures of the store's markets that do not write numbers the English way.
  static const Culture cultures[] = {
      {"German", ',', '.', "€", false},     {"French", ',', ' ', "€", false},
      {"Spanish", ',', '.', "€", false},    {"Italian", ',', '.', "€", false},
      {"Portuguese", ',', '.', "R$", true}, {"Dutch", ',', '.', "€", true},
      {"Russian", ',', ' ', "₽", false},  {"Indonesian", ',', '.', "Rp", true},
      {"Turkish", ',', '.', "₺", true},     {"Polish", ',', ' ', "zł", false},
  };
  DeviceNumberFormat format;
  // At most one row matches, and an unlisted language keeps the English defaults.
  for (const auto& c : cultures) {
    if (!engine::equalsIgnoreAsciiCase(language, c.language)) continue;
    format.decimalSeparator = c.decimal;
    format.groupSeparator = c.group;
    format.currencySymbol = c.symbol;
    format.symbolFirst = c.symbolFirst;
  }
  return format;
}

DeviceNumberFormat DeviceNumberFormat::current() {
  auto* runtime = engine::Runtime::currentOrNull();
  return runtime ? forLanguage(runtime->profile().device.language) : DeviceNumberFormat{};
}

std::string StorePriceText(std::string_view localizedPrice, std::string_view isoCurrencyCode) {
  std::string text;
  // Going byte by byte suits UTF-8: the bytes of longer characters are never ASCII letters or
  // blanks, so a € survives whole.
  for (char c : localizedPrice) {
    const bool latin = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!latin && c != ' ') text += c;
  }
  if (!text.empty() && !isAsciiDigit(text.back())) {
    const std::size_t last = lastCharacterStart(text);
    text = text.substr(last) + text.substr(0, last);
  }
  return std::string(isoCurrencyCode) + text;
}

float StorePrice(std::string_view priceText, const DeviceNumberFormat& format) {
  if (priceText.empty()) return -1;
  static const Regex twoDigitEnding(",\\d\\d$");
  // The middle character may be anything, so 1500 at the end of a text matches whole; readNumber()
  // then refuses a character the format does not know.
  static const Regex number("\\d+.\\d*");
  std::string text(priceText);
  if (auto ending = twoDigitEnding.find(text)) text[ending->position()] = '.';
  std::string withoutCommas;
  for (char c : text)
    if (c != ',') withoutCommas += c;
  auto match = number.find(withoutCommas);
  if (!match) return -1;
  auto value = readNumber(match->text(), format);
  return value ? static_cast<float>(*value) : -1.0f;
}

std::string FormatCurrency(double amount, const DeviceNumberFormat& format) {
  char digits[64];
  // The absolute value keeps the sign out of the grouping count: "-100" has four characters and
  // would get a separator after the minus.
  std::snprintf(digits, sizeof digits, "%.2f", std::fabs(amount));
  std::string whole(digits, std::string_view(digits).find('.'));
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes where the digits left are a multiple of three: 1234 gets one before the 2.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += format.groupSeparator;
    grouped += whole[i];
  }
  std::string number =
      grouped + format.decimalSeparator + std::string(digits).substr(whole.size() + 1);
  if (amount < 0) number = "-" + number;
  return format.symbolFirst ? format.currencySymbol + number : number + " " + format.currencySymbol;
}

}  // namespace morvane
