/*
 * Parses device profiles from JSON text and checks both the values read and the errors for input
 * that is refused. Parsing is strict: unknown keys, wrong types and sizes out of range fail, while
 * keys left out keep their defaults. The name passed beside the text serves to identify the file
 * in errors.
 */
#include "engine/device_profile.h"

#include <gtest/gtest.h>

using morvane::engine::DeviceProfile;
using morvane::engine::TimelineEvent;

TEST(DeviceProfile, ReadsFactsScreenTimelineAndServices) {
  auto p = DeviceProfile::parse(R"({
    "device": {"model": "Pixel 9", "networkReachability": "NotReachable", "language": "German"},
    "screen": {"width": 720, "height": 1280, "dpi": 320.5, "multiTouch": false},
    "timeline": [{"at": 5, "event": "quit", "code": 3},
                 {"at": 2.0, "event": "pause", "duration": 30}],
    "services": {"ads": {"fill": false}}
  })",
                                "p.json")
               .value();
  EXPECT_EQ(p.device.model, "Pixel 9");
  EXPECT_EQ(p.device.networkReachability, "NotReachable");
  EXPECT_EQ(p.device.platform, "Android") << "unset keys keep their defaults";
  EXPECT_EQ(p.screen.width, 720);
  EXPECT_FLOAT_EQ(p.screen.dpi, 320.5f);
  EXPECT_FALSE(p.screen.multiTouch);
  ASSERT_EQ(p.timeline.size(), 2u);
  // The pause at 2.0 comes second in the JSON but first here, and the quit at 5 moves to index 1.
  EXPECT_EQ(p.timeline[0].kind, TimelineEvent::Kind::Pause) << "sorted by time";
  EXPECT_DOUBLE_EQ(p.timeline[0].duration, 30);
  EXPECT_EQ(p.timeline[1].code, 3);
  // The services part is kept as JSON text, without the spaces of the input.
  EXPECT_EQ(p.servicesJson, R"({"ads":{"fill":false}})");
}

TEST(DeviceProfile, RejectsBadInputNamingKeyAndFile) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // Nested keys are named by their path, such as "device.modle" or "timeline[0].key". The width
  // 18446744073709551615 is the largest unsigned 64-bit number; it must be quoted as written, not
  // wrapped round to a negative one.
  const Case cases[] = {
      {R"({"devise": {}})", "p.json: unknown key \"devise\""},
      {R"({"device": {"modle": "x"}})", "unknown key \"device.modle\""},
      {R"({"screen": {"width": "wide"}})", "\"screen.width\" must be an integer"},
      {R"({"screen": {"multiTouch": 1}})", "\"screen.multiTouch\" must be true or false"},
      {R"({"timeline": [{"at": 1, "event": "explode"}]})", "\"timeline[0].event\" must be one of"},
      {R"({"timeline": {}})", "\"timeline\" must be an array"},
      {R"({"timeline": [{"at": 1, "event": "key", "key": "Enter"}]})",
       "\"timeline[0].key\" must be Return, Backspace or Escape (got \"Enter\")"},
      {R"({"timeline": [{"at": 1, "event": "type", "text": 5}]})", "\"timeline[0].text\""},
      {R"({"device": {"networkReachability": "Wifi"}})", "device.networkReachability"},
      {R"({"screen": {"width": 0}})", "\"screen.width\" must be from 1 to 8192 (got 0)"},
      {R"({"screen": {"height": 100000}})",
       "\"screen.height\" must be from 1 to 8192 (got 100000)"},
      {R"({"screen": {"width": 18446744073709551615}})", "(got 18446744073709551615)"},
      {R"({not json)", "p.json: not valid JSON"},
      {R"([1, 2])", "\"(top)\" must be an object"},
  };
  for (auto& c : cases) {
    auto parsed = DeviceProfile::parse(c.json, "p.json");
    ASSERT_FALSE(parsed.ok()) << "accepted: " << c.json;
    // The expected text may be any part of the error, so most cases leave out the file name.
    EXPECT_NE(parsed.error().find(c.expected), std::string::npos)
        << c.json << " -> " << parsed.error();
  }
  // A file that can't be read gives a failed result too.
  EXPECT_FALSE(DeviceProfile::load("/nonexistent/profile.json").ok());
  // Both ends of the range are allowed: 8192 and 1 pass here, while 0 and 100000 are refused
  // above.
  const auto largest =
      DeviceProfile::parse(R"({"screen": {"width": 8192, "height": 1}})", "p.json").value();
  EXPECT_EQ(largest.screen.width, 8192) << "the bounds themselves are sizes";
}
