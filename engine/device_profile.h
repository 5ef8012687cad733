#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/result.h"

namespace morvane::engine {

// Facts a device reports about itself.
struct DeviceFacts {
  std::string uniqueIdentifier = "morvane-headless-0001";
  std::string model = "Morvane Headless";
  std::string operatingSystem = "Android OS 13 / API-33 (headless)";
  std::string platform = "Android";
  // "NotReachable", "ReachableViaCarrierDataNetwork" or "ReachableViaLocalAreaNetwork".
  std::string networkReachability = "ReachableViaLocalAreaNetwork";
  std::string language = "English";
  std::string systemMemoryMB = "4096";
};

struct ScreenSettings {
  // Each side is at most this many pixels: a snapshot holds width x height x 4 bytes.
  static constexpr int kMaxSide = 8192;
  int width = 1080;
  int height = 1920;
  float dpi = 420;
  std::string orientation = "Portrait";
  int sleepTimeout = -2;  // -1 never sleep, -2 system setting
  int frameRate = -1;     // target frame rate; -1 uses the loop's own
  bool multiTouch = true;
};

// Something that happens to the application at a point of real time since start-up.
struct TimelineEvent {
  enum class Kind { Pause, Focus, Quit, Orientation, Reachability, Touch, Type, Key, LowMemory };
  double at = 0;
  Kind kind = Kind::Pause;
  double duration = 0;  // Pause: how long the application stays in the background
  bool flag = false;    // Focus: focused or not
  int code = 0;         // Quit: exit status
  std::string text;     // Orientation / Reachability: the new value; Touch: the phase
                        // ("down", "move", "up", or "tap" for down and up at once); Type: the
                        // typed text; Key: the key's name (Return, Backspace, Escape)
  float x = 0, y = 0;   // Touch: screen pixels from the bottom-left corner
  int finger = 0;       // Touch: which finger
};

// A device profile: facts, screen settings, a timeline of application events and the raw JSON
// text of each outside service's behaviour (read by that service's stand-in).
struct DeviceProfile {
  DeviceFacts device;
  ScreenSettings screen;
  std::vector<TimelineEvent> timeline;
  std::string servicesJson = "{}";
  // Where the profile came from (its file), for messages about its contents.
  std::string origin = "device profile";

  // Reads a profile file. Unknown keys and wrong types fail, naming the key and file.
  static Result<DeviceProfile> load(const std::filesystem::path& file);
  static Result<DeviceProfile> parse(const std::string& text, const std::string& origin);
};

}  // namespace morvane::engine
