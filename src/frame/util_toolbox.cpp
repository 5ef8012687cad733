/*
 * Implements the scripts' helpers as static functions that keep no state except one shared random
 * engine. Int and Float parse a text and then round it like a number, while Long first tries to
 * read the text as an exact integer. Unusable numbers and bad Base64 throw, whereas FileExists and
 * DirExists answer false when a path cannot be examined. Device queries use default facts while no
 * engine is running.
 */
#include "src/frame/util_toolbox.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/device_profile.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "src/diagnostics/log_writer.h"
#include "src/util/number_text.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Returns a view into the caller's text, so that text must outlive the result. A text of blanks
// only becomes empty.
std::string_view toolboxTrimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A text holding an integer or a real number, read whole.
double parseNumber(std::string_view text, const char* operation) {
  std::string_view t = toolboxTrimmed(text);
  // from_chars accepts a leading minus but no plus; without this step "+5" would be refused.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Requiring end to reach the end of the text refuses "12abc", and isfinite refuses "inf" and
  // "nan", which from_chars itself accepts.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
    throw std::invalid_argument(std::string("Util.") + operation + ": \"" + std::string(text) +
                                "\" is not a number");
  return value;
}

template <class Int>
Int roundToInteger(double value, const char* operation) {
  const double rounded = std::nearbyint(value);  // halves to even
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  // -low is the maximum plus one, a power of two that a double holds exactly; the 64-bit maximum
  // itself would round up to 2^63 and let an overflowing cast through. For int, 2147483647.4
  // rounds to 2147483647 and passes, while 2147483647.5 rounds to 2147483648 and throws. The
  // negated test refuses NaN too, as it fails both comparisons.
  if (!(rounded >= low && rounded < -low))
    throw std::out_of_range(std::string("Util.") + operation + ": " + doubleToText(value) +
                            " is out of range");
  return static_cast<Int>(rounded);
}

// Scales, rounds halves to even and scales back: 0.125 becomes 12.5, then 12, then 0.12, while
// 0.375 becomes 37.5, then 38, then 0.38.
float twoDecimals(double value) {
  const double single = static_cast<float>(value);
  return static_cast<float>(std::nearbyint(single * 100.0) / 100.0);
}

// Seeded once, on the first draw, and shared by both Random overloads, so successive calls
// continue one sequence.
std::mt19937& randomEngine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64, so 'b' gives 27. The padding sign '=' also gives -1, which is why
// base64_decode tests for it separately.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The fallback is static because a reference to it is returned.
const engine::DeviceFacts& device() {
  static const engine::DeviceFacts fallback;
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  return runtime ? runtime->profile().device : fallback;
}

[[noreturn]] void badBase64(const std::string& why) {
  throw std::invalid_argument("Util.base64_decode: " + why);
}

}  // namespace

int UtilToolbox::Int(double o) {
  return roundToInteger<int>(o, "Int");
}
int UtilToolbox::Int(std::string_view o) {
  return Int(parseNumber(o, "Int"));
}
std::int64_t UtilToolbox::Long(double o) {
  return roundToInteger<std::int64_t>(o, "Long");
}
std::int64_t UtilToolbox::Long(std::string_view o) {
  // Integer text is read exactly: through a double, digits beyond 2^53 would be lost.
  std::string_view t = toolboxTrimmed(o);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // On overflow from_chars still moves end past all the digits, so reaching the end separates a
  // too large integer, which throws here, from a text such as "1.5", which stops at the point and
  // is parsed and rounded to 2 below.
  if (!t.empty() && end == t.data() + t.size()) {
    if (ec == std::errc()) return value;
    if (ec == std::errc::result_out_of_range)
      throw std::out_of_range("Util.Long: " + std::string(o) + " is out of range");
  }
  return Long(parseNumber(o, "Long"));
}
float UtilToolbox::Float(double o) {
  return twoDecimals(o);
}
float UtilToolbox::Float(std::string_view o) {
  return twoDecimals(parseNumber(o, "Float"));
}

int UtilToolbox::Random(int min, int max) {
  // The distribution needs a lower limit no greater than its upper one. Past this test max is
  // above min, so max - 1 can neither overflow nor drop below min: Random(1, 4) gives 1, 2 or 3.
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(randomEngine());
}

float UtilToolbox::Random(float min, float max) {
  // Reversed limits are swapped here, while the integer overload returns min for them.
  if (max < min) std::swap(min, max);
  if (max == min) return min;
  // The distribution excludes its top; the next float up puts max itself in range.
  const float top = std::nextafter(max, std::numeric_limits<float>::infinity());
  float value = std::uniform_real_distribution<float>(min, top)(randomEngine());
  // A draw can land above max, on top itself through rounding, so it is brought back to the
  // documented limit.
  return value > max ? max : value;
}

// "a_b_12" gives "12", "a_" gives an empty text, and a text without "_" comes back whole.
std::string UtilToolbox::Uid(std::string_view uid) {
  const std::size_t last = uid.rfind('_');
  return std::string(last == std::string_view::npos ? uid : uid.substr(last + 1));
}

std::int64_t UtilToolbox::GetTime() {
  using namespace std::chrono;
  // This is the wall clock, which can jump when the system time is set, so differences between two
  // calls are not dependable durations.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool UtilToolbox::FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool UtilToolbox::DirExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool UtilToolbox::CreateDir(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  const bool created = fs::create_directories(path, ec);
  // create_directories can return false without an error when the folder appeared after the test
  // above; only a real error is logged.
  if (ec)
    engine::EngineLog::instance().error("Util.CreateDir: cannot create " + path + ": " +
                                        ec.message());
  return created && !ec;
}

bool UtilToolbox::DeleteFile(const std::string& path) {
  std::error_code ec;
  // symlink_status examines a link and not its target, so a link to a folder, or one that leads
  // nowhere, is deleted like a file. Real folders are turned away because fs::remove would delete
  // an empty one.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return false;
  return fs::remove(path, ec);
}

bool UtilToolbox::DeleteDir(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  // Paths are collected first and deleted after the walk, as it is unspecified whether a directory
  // iterator notices entries removed while it runs.
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory() follows links, so the second test adds links to folders to the list: the link
    // is deleted and its target stays.
    if (!it->is_directory() || it->is_symlink()) files.push_back(it->path());
  }
  for (const auto& file : files) {
    // Each file has its own error code, so one that cannot be deleted does not stop the others or
    // change the result.
    std::error_code removeError;
    fs::remove(file, removeError);
  }
  return true;
}

std::string UtilToolbox::GetFileText(const std::string& path) {
  // Binary mode keeps the bytes as stored, so GetFileLines sees the real line ends on every
  // platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Accepts "\n", "\r" and "\r\n" as line ends, even mixed: "a\r\nb\n\nc" gives "a", "b", an empty
// line and "c".
std::vector<std::string> UtilToolbox::GetFileLines(const std::string& path) {
  const std::string text = GetFileText(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the second half of "\r\n", which would otherwise add an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only text after the last line break adds a line, so "a\n" gives one line and an empty file
  // none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int UtilToolbox::GetValidChildCount(const engine::SceneObject* node) {
  if (!node) return 0;
  int count = 0;
  for (std::size_t i = 0; i < node->childCount(); ++i)
    if (node->child(i).activeSelf()) ++count;
  return count;
}

engine::SceneObject* UtilToolbox::Child(const engine::SceneObject* obj, std::string_view subnode) {
  return obj ? obj->findChild(subnode) : nullptr;
}

engine::SceneObject* UtilToolbox::Peer(const engine::SceneObject* obj, std::string_view subnode) {
  return obj && obj->parent() ? obj->parent()->findChild(subnode) : nullptr;
}

void UtilToolbox::ClearChild(engine::SceneObject* node) {
  if (!node) return;
  // Going from last to first keeps the remaining indices valid even if destroy() shortens the
  // child list at once.
  for (std::size_t i = node->childCount(); i-- > 0;) node->child(i).destroy();
}

void UtilToolbox::SetActiveX(engine::SceneObject* node, bool active) {
  // Showing sets the coordinate to 0, not to its value before hiding, so a node with another
  // position on that axis does not return to it.
  if (node) node->localPosition.x = active ? 0.0f : 10000.0f;
}

void UtilToolbox::SetActiveY(engine::SceneObject* node, bool active) {
  if (node) node->localPosition.y = active ? 0.0f : 10000.0f;
}

bool UtilToolbox::NetAvailable() {
  // Any text other than "NotReachable" counts as available, including one that IsWifi does not
  // recognise.
  return device().networkReachability != "NotReachable";
}
bool UtilToolbox::IsWifi() {
  return device().networkReachability == "ReachableViaLocalAreaNetwork";
}
std::string UtilToolbox::SystemLanguage() {
  return device().language;
}

void UtilToolbox::Log(std::string_view text) {
  LogWriter::LuaPrint(text);
}
void UtilToolbox::LogWarning(std::string_view text) {
  engine::EngineLog::instance().warning(text);
}
void UtilToolbox::LogError(std::string_view text) {
  engine::EngineLog::instance().error(text);
}

std::string UtilToolbox::float_to_str(float value) {
  return floatToText(value);
}
std::string UtilToolbox::int_to_str(std::int64_t value) {
  return std::to_string(value);
}

int UtilToolbox::bit_shift(int base, int shift) {
  // Shifting as unsigned lets bits fall off the top without signed overflow, and the mask keeps
  // the count below 32, beyond which a shift is undefined: a shift of 33 acts as 1.
  if (shift > 0) return static_cast<int>(static_cast<std::uint32_t>(base) << (shift & 31));
  // Widened before negation because the lowest int has no positive counterpart. A shift of 0 also
  // comes here and leaves base as it is; bit_shift(-8, -1) gives -4.
  const auto count = static_cast<int>((-static_cast<std::int64_t>(shift)) & 31);
  return base >> count;
}

std::string UtilToolbox::base64_encode(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    // A plain char may be signed; without this step a byte above 127 would spread ones over its
    // neighbours in the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read out as four 6-bit symbols from the top: "Man" gives 19, 22,
    // 5, 46, which is "TWFu".
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kBase64[(v >> s) & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One left-over byte gives two symbols and "==", two give three symbols and "=", with the
    // missing bits as zeros: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string UtilToolbox::base64_decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  // Holds the original index of each symbol kept, so that an error found after blanks were dropped
  // still names the place in the caller's text.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c != '=' && base64Value(c) < 0)
      badBase64("invalid character '" + std::string(1, c) + "' at position " + std::to_string(i));
    symbols.push_back(c);
    positions.push_back(i);
  }
  if (symbols.size() % 4 != 0)
    badBase64("length " + std::to_string(symbols.size()) + " is not a multiple of 4");
  std::size_t padding = 0;
  while (padding < symbols.size() && symbols[symbols.size() - 1 - padding] == '=') ++padding;
  // A group needs at least two symbols to hold one byte, so a third "=" cannot belong to a valid
  // text.
  if (padding > 2) badBase64("too much padding");
  const std::size_t data = symbols.size() - padding;
  for (std::size_t i = 0; i < data; ++i)
    if (symbols[i] == '=')
      badBase64("padding inside the data at position " + std::to_string(positions[i]));

  std::string out;
  out.reserve(data * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    // The buffer works as a queue of bits: six enter, and a byte leaves once eight are waiting.
    // For "TQ==" the values 19 and 16 make 12 bits; the upper eight are "M" and the last four are
    // dropped. Older bits shifted off the top have already been written.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(base64Value(symbols[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace morvane
