#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The scripts' class-level toolbox (seen by them as members of Util): conversions, time, random
// numbers, file and folder helpers, Base64, bit shifts and logging. Conversions of unusable input
// throw std::invalid_argument (a text that holds no number) or std::out_of_range (a value too
// large), which the binding turns into a script error.
class UtilToolbox {
 public:
  // Numbers go to the nearest integer, halves to even; numeric text is parsed whole.
  static int Int(double o);
  static int Int(std::string_view o);
  static std::int64_t Long(double o);
  static std::int64_t Long(std::string_view o);
  // Converted to float and brought to 2 decimals, halves to even.
  static float Float(double o);
  static float Float(std::string_view o);

  // From min up to but excluding max (min when the range is empty).
  static int Random(int min, int max);
  // From min to max, both included.
  static float Random(float min, float max);

  // Everything up to and including the last "_" removed.
  static std::string Uid(std::string_view uid);
  // Whole milliseconds since 1970-01-01 00:00 UTC.
  static std::int64_t GetTime();

  static bool FileExists(const std::string& path);
  static bool DirExists(const std::string& path);
  // true when the folder (with its parents) was created, false when it existed or could not be.
  static bool CreateDir(const std::string& path);
  // true when the file existed (and was deleted).
  static bool DeleteFile(const std::string& path);
  // Deletes every file below the folder, leaving the folders; true when the folder existed.
  static bool DeleteDir(const std::string& path);
  // "" / no lines when the file does not exist.
  static std::string GetFileText(const std::string& path);
  static std::vector<std::string> GetFileLines(const std::string& path);

  static void Log(std::string_view text);  // through the log writer's plain lines
  static void LogWarning(std::string_view text);
  static void LogError(std::string_view text);

  static std::string float_to_str(float value);
  static std::string int_to_str(std::int64_t value);
  // Left by shift when positive, arithmetically right by -shift otherwise; counts modulo 32.
  static int bit_shift(int base, int shift);

  static std::string base64_encode(std::string_view bytes);
  // Blanks and line breaks are ignored; any other invalid character, or a bad length or padding,
  // throws std::invalid_argument naming the position.
  static std::string base64_decode(std::string_view text);
};

}  // namespace morvane
