#pragma once

#include <string>
#include <string_view>

namespace morvane {

// How the device writes numbers and amounts of money, taken from its language (the culture a
// device of that language uses).
struct DeviceNumberFormat {
  char decimalSeparator = '.';
  char groupSeparator = ',';
  std::string currencySymbol = "$";
  bool symbolFirst = true;  // "$1.99" rather than "1,99 €"

  static DeviceNumberFormat forLanguage(std::string_view language);
  // The running device's (English without a running engine).
  static DeviceNumberFormat current();
};

// The price text reported to the scripts: the store's localised text without Latin letters and
// blanks, a trailing non-digit moved to the front, the currency code before it ("1,99 €" with EUR
// gives "EUR€1,99").
std::string StorePriceText(std::string_view localizedPrice, std::string_view isoCurrencyCode);

// The price in a price text: a two-digit ending after a comma is a decimal part, other commas are
// dropped, and the first run of digits, one character and digits is read in the device's number
// format. -1 when there is none or it does not read as a number.
float StorePrice(std::string_view priceText, const DeviceNumberFormat& format);

// An amount as the device's culture writes money: "$1,234.50", "1.234,50 €".
std::string FormatCurrency(double amount, const DeviceNumberFormat& format);

}  // namespace morvane
