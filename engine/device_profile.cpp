/*
 * Turns a profile's JSON text into a DeviceProfile, or into a failure carrying one message.
 * Control runs from load, which reads the whole file, to parse, which gives each JSON object its
 * own ObjectReader and each timeline entry to readEvent. The readers share one error string by
 * reference, so a bad value does not return at once from parse; the string is examined at the end.
 * Numbers and integers whose key is absent keep the defaults of the structs being filled.
 */
#include "engine/device_profile.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/input.h"
#include "engine/json_document.h"
#include "engine/profile_reader.h"

namespace morvane::engine {

namespace {
using nlohmann::json;

// The profile's own reads beside the shared ones: integers, ranges and single-precision numbers.
class ObjectReader : public ProfileReader<json> {
 public:
  using ProfileReader::ProfileReader;

  void integer(const char* key, int& out) {
    if (auto* v = take(key)) {
      if (!v->is_number_integer()) return fail(path(key), "an integer");
      out = v->get<int>();
    }
  }
  // Both ends are allowed: with 1 to 8192, the values 1 and 8192 pass while 0 and 8193 are
  // rejected, leaving out unchanged.
  void integer(const char* key, int& out, int min, int max) {
    if (auto* v = take(key)) {
      if (!v->is_number_integer()) return fail(path(key), "an integer");
      // Compared as a double: any integer JSON holds, signed or not, without wrapping.
      const auto value = v->get<double>();
      if (value < min || value > max)
        return reject(origin() + ": device profile key \"" + path(key) + "\" must be from " +
                      std::to_string(min) + " to " + std::to_string(max) + " (got " + v->dump() +
                      ")");
      // The range check has shown that the value fits an int; converted first, 4294967297 could
      // have arrived as 1 and passed.
      out = v->get<int>();
    }
  }
  // Whole numbers count too, so both 2 and 2.0 are read as 2.0.
  void number(const char* key, double& out) {
    if (auto* v = take(key)) {
      if (!v->is_number()) return fail(path(key), "a number");
      out = v->get<double>();
    }
  }
  void number(const char* key, float& out) {
    // Starting from the current value means an absent key or a wrong type writes the same number
    // back. The double argument also selects the overload above rather than this one.
    double d = out;
    number(key, d);
    out = static_cast<float>(d);
  }
};

// Problems go into the shared error string, and an event is returned even then, perhaps half
// filled, so the caller must look at error before using it.
TimelineEvent readEvent(const json& entry, const std::string& where, const std::string& origin,
                        std::string& error) {
  ObjectReader r(entry, where, origin, error);
  TimelineEvent event;
  r.number("at", event.at);
  std::string kind;
  r.text("event", kind);
  static const std::map<std::string, TimelineEvent::Kind> kinds{
      {"pause", TimelineEvent::Kind::Pause},
      {"focus", TimelineEvent::Kind::Focus},
      {"quit", TimelineEvent::Kind::Quit},
      {"orientation", TimelineEvent::Kind::Orientation},
      {"reachability", TimelineEvent::Kind::Reachability},
      {"touch", TimelineEvent::Kind::Touch},
      {"tap", TimelineEvent::Kind::Touch},
      {"type", TimelineEvent::Kind::Type},
      {"key", TimelineEvent::Kind::Key},
      {"lowMemory", TimelineEvent::Kind::LowMemory}};
  auto it = kinds.find(kind);
  // Which further keys belong to an event depends on its kind, so an unknown kind ends the reading
  // here.
  if (it == kinds.end()) {
    r.reject(origin + ": device profile key \"" + r.path("event") +
             "\" must be one of pause, focus, quit, orientation, reachability, touch, tap, type, "
             "key, lowMemory (got \"" +
             kind + "\")");
    return event;
  }
  event.kind = it->second;
  // These three are read for every kind, so a pause may carry a code; the keys below are read only
  // for the kinds that use them.
  r.number("duration", event.duration);
  r.boolean("focused", event.flag);
  r.integer("code", event.code);
  if (event.kind == TimelineEvent::Kind::Touch) {
    r.number("x", event.x);
    r.number("y", event.y);
    r.integer("finger", event.finger);
    // Both "tap" and "touch" map to Kind::Touch, so the text is what tells them apart later. A tap
    // has no phase of its own to read.
    if (kind == "tap") {
      event.text = "tap";
    } else {
      r.text("phase", event.text);
      // Judged only while nothing has failed, so an earlier error does not lead to a second
      // complaint about the phase.
      if (!r.failed() && event.text != "down" && event.text != "move" && event.text != "up")
        r.reject(origin + ": device profile key \"" + r.path("phase") +
                 "\" must be down, move or up (got \"" + event.text + "\")");
    }
  } else if (event.kind == TimelineEvent::Kind::Type) {
    r.text("text", event.text);
  } else if (event.kind == TimelineEvent::Kind::Key) {
    r.text("key", event.text);
    // Asking keyNamed keeps the accepted names the same as those the input code knows.
    if (!r.failed() && !TextInputEvent::keyNamed(event.text))
      r.reject(origin + ": device profile key \"" + r.path("key") +
               "\" must be Return, Backspace or Escape (got \"" + event.text + "\")");
  } else if (event.kind != TimelineEvent::Kind::LowMemory) {
    r.text("value", event.text);
  }
  r.finish();
  return event;
}
}  // namespace

Result<DeviceProfile> DeviceProfile::parse(const std::string& text, const std::string& origin) {
  auto parsed = parseJson(text, origin);
  if (!parsed) return Result<DeviceProfile>::failure(parsed.error());
  json root = std::move(parsed).value();
  DeviceProfile profile;
  profile.origin = origin;
  std::string error;
  ObjectReader top(root, "", origin, error);
  if (auto* device = top.take("device")) {
    ObjectReader r(*device, "device", origin, error);
    auto& d = profile.device;
    r.text("uniqueIdentifier", d.uniqueIdentifier);
    r.text("model", d.model);
    r.text("operatingSystem", d.operatingSystem);
    r.text("platform", d.platform);
    r.text("networkReachability", d.networkReachability);
    r.text("language", d.language);
    r.text("systemMemoryMB", d.systemMemoryMB);
    r.finish();
    // The struct's default is one of the three accepted values, so a profile that leaves the key
    // out passes.
    if (d.networkReachability != "NotReachable" &&
        d.networkReachability != "ReachableViaCarrierDataNetwork" &&
        d.networkReachability != "ReachableViaLocalAreaNetwork")
      r.reject(origin +
               ": device profile key \"device.networkReachability\" must be "
               "NotReachable, ReachableViaCarrierDataNetwork or ReachableViaLocalAreaNetwork");
  }
  if (auto* screen = top.take("screen")) {
    ObjectReader r(*screen, "screen", origin, error);
    auto& s = profile.screen;
    // The upper bound limits a snapshot to 8192 x 8192 x 4 = 268435456 bytes, and the lower one
    // rules out an empty screen.
    r.integer("width", s.width, 1, ScreenSettings::kMaxSide);
    r.integer("height", s.height, 1, ScreenSettings::kMaxSide);
    r.number("dpi", s.dpi);
    r.text("orientation", s.orientation);
    r.integer("sleepTimeout", s.sleepTimeout);
    r.integer("frameRate", s.frameRate);
    r.boolean("multiTouch", s.multiTouch);
    r.finish();
  }
  if (auto* timeline = top.take("timeline")) {
    if (!timeline->is_array()) top.fail("timeline", "an array");
    // The failed() test also keeps the loop from indexing a timeline that has just been refused
    // for not being an array.
    for (std::size_t i = 0; !top.failed() && i < timeline->size(); ++i)
      profile.timeline.push_back(
          readEvent((*timeline)[i], "timeline[" + std::to_string(i) + "]", origin, error));
    // Stable, so events at the same time keep their written order: a touch down and up both at 1.0
    // must not swap.
    std::stable_sort(profile.timeline.begin(), profile.timeline.end(),
                     [](auto& a, auto& b) { return a.at < b.at; });
  }
  if (auto* services = top.take("services")) {
    if (!services->is_object())
      top.fail("services", "an object");
    else  // kept in the file's key order: services deliver some of their entries in that order
      profile.servicesJson = parseOrderedJson(text, origin).value()["services"].dump();
  }
  top.finish();
  if (!error.empty()) return Result<DeviceProfile>::failure(std::move(error));
  return profile;
}

Result<DeviceProfile> DeviceProfile::load(const std::filesystem::path& file) {
  // Binary mode hands the parser the file's bytes without line-ending translation.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Result<DeviceProfile>::failure(file.string() + ": cannot read device profile");
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string());
}

}  // namespace morvane::engine
