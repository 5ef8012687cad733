/*
 * Converts integers to text in a positional system whose digits are the characters of a given
 * alphabet, and back. Writing collects remainders from the lowest digit up and reverses them;
 * reading multiplies and adds from the left. The alphabet's length is the base and a character's
 * index in it is the digit's value. No state is kept between calls.
 */
#include <algorithm>
#include <cctype>

#include "src/util/common_utils.h"

namespace morvane {
namespace {

std::string emptyAlphabet(const char* operation) {
  return std::string("CommonUtils.") + operation +
         ": argument \"customCode\" missing (the digit alphabet is empty)";
}

// The casts to unsigned char are required: the character functions are undefined for negative char
// values.
std::string upperTrimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string out(text.substr(begin, end - begin));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

engine::Result<std::string> CommonUtils::ToCustomNumeric(std::int64_t i,
                                                         std::string_view customCode) {
  using Digits = engine::Result<std::string>;
  if (customCode.empty()) return Digits::failure(emptyAlphabet("ToCustomNumeric"));
  const auto n = static_cast<std::int64_t>(customCode.size());
  if (n < 2)
    return Digits::failure(
        "CommonUtils.ToCustomNumeric: the digit alphabet needs at least two characters, got \"" +
        std::string(customCode) + "\"");
  // 32-bit negative values come out as their unsigned value.
  if (i < 0) i += std::int64_t{1} << 32;
  // Only values below -2^32 are still negative here; the message subtracts 2^32 again to show the
  // number the caller passed. As an example of the shift, -1 becomes 4294967295.
  if (i < 0)
    return Digits::failure("CommonUtils.ToCustomNumeric: " + std::to_string(i - (1LL << 32)) +
                           " is out of range (below -2^32)");
  std::string digits;
  // The body runs at least once, so 0 yields the alphabet's first character instead of an empty
  // text. With the default alphabet 71 gives 71 % 36 = 35, "Z", then 1, "1"; the reversal turns
  // "Z1" into "1Z".
  do {
    digits.push_back(customCode[static_cast<std::size_t>(i % n)]);
    i /= n;
  } while (i != 0 && static_cast<int>(digits.size()) < MaxCustomDigits);
  // A remainder here means the digit limit stopped the loop. Only two- or three-character
  // alphabets can get this far, since 4^32 exceeds the 64-bit range; 2^32 in base 2 would need 33
  // digits.
  if (i != 0)
    return Digits::failure("CommonUtils.ToCustomNumeric: the value needs more than " +
                           std::to_string(MaxCustomDigits) + " digits in base " +
                           std::to_string(n));
  std::reverse(digits.begin(), digits.end());
  return digits;
}

engine::Result<std::int64_t> CommonUtils::FromCustomNumeric(std::string_view str,
                                                            std::string_view customCode) {
  if (customCode.empty())
    return engine::Result<std::int64_t>::failure(emptyAlphabet("FromCustomNumeric"));
  const auto n = static_cast<std::uint64_t>(customCode.size());
  const std::string alphabet = upperTrimmed(customCode);
  // Unsigned arithmetic wraps instead of overflowing on over-long texts.
  std::uint64_t value = 0;
  for (char c : str) {
    // The text is not upper-cased as the alphabet is, so with the default alphabet "1Z" gives 1 *
    // 36 + 35 = 71 but "1z" gives 36. If the alphabet repeats a character, its first index counts.
    // An empty text gives 0.
    const std::size_t k = alphabet.find(c);
    value = value * n + (k == std::string::npos ? 0 : static_cast<std::uint64_t>(k));
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace morvane
