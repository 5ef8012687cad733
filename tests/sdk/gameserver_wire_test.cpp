/*
 * Sends values through encodeFrame, readLength and decodeBody and compares what comes back, then
 * feeds hand-made MessagePack bytes to decodeBody to pin how it refuses them. A frame is a length
 * header followed by a body, and decodeBody takes the body alone, so the header is skipped first.
 * A refusal leaves message empty and puts the reason in error. The last test works on Object
 * directly, with no encoding.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver {
namespace {

// Builds the string byte by byte, so a 0x00 in the list is kept as data instead of ending the text
// as it would in a C string.
std::string raw(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(GameServerWire, EveryKindSurvivesAFrameExactly) {
  Object nested;
  nested.set("deep", Value(Array{Value(1), Value("two"), Value(Object{})}));
  Object message;
  message.set("max", Value(std::numeric_limits<long long>::max()));
  message.set("min", Value(std::numeric_limits<long long>::min()));
  message.set("big", Value(1LL << 40));
  message.set("negative", Value(-5));
  message.set("float", Value(1.5));
  message.set("integralFloat", Value(2.0));
  message.set("flag", Value(false));
  message.set("text", Value("h\xc3\xa9llo"));
  message.set("bytes", Value::bytes(std::string("\0\xff\x01", 3)));
  message.set("object", Value(nested));
  message.set("null", Value());

  const std::string frame = wire::encodeFrame(message);
  // Stops here on a short frame, since the next lines read the header and subtract its size from
  // an unsigned length.
  ASSERT_GT(frame.size(), wire::kHeaderBytes);
  EXPECT_EQ(wire::readLength(reinterpret_cast<const std::uint8_t*>(frame.data())),
            frame.size() - wire::kHeaderBytes);

  auto decoded = wire::decodeBody(frame.data() + wire::kHeaderBytes, frame.size() - 4);
  ASSERT_TRUE(decoded.message) << decoded.error;
  EXPECT_EQ(*decoded.message, message);
  EXPECT_EQ(decoded.message->getInt("max"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(decoded.message->getInt("big"), 1LL << 40);
  // A float with an integral value stays a float; the key order is kept.
  EXPECT_EQ(decoded.message->find("integralFloat")->kind(), ValueKind::Float);
  // A container that sorted its keys would put "big" first.
  EXPECT_EQ(decoded.message->entries().front().key, "max");
  EXPECT_EQ(decoded.message->getBytes("bytes")->size(), 3u);
}

TEST(GameServerWire, MalformedBodiesAreNamedNotTrusted) {
  std::string deep;
  // Each round adds a map of one pair (0x81) with the one-byte key "a" (0xa1), whose value is the
  // next round, so the final 1 sits a hundred maps down.
  for (int i = 0; i < 100; ++i) deep += raw({0x81, 0xa1, 'a'});
  deep += raw({0x01});
  // Each error is a fragment of the expected text. In "cut short", for example, 0x82 announces two
  // pairs but the bytes end after the pair a: 1.
  const struct {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"empty", "", "empty frame"},
      {"never-used byte", raw({0xc1}), "invalid MessagePack byte"},
      {"array at top", raw({0x92, 0x01, 0x02}), "not a map"},
      {"cut short", raw({0x82, 0xa1, 'a', 0x01}), "truncated"},
      {"integer key", raw({0x81, 0x01, 0x02}), "map key is integer"},
      {"map key", raw({0x81, 0x80, 0x02}), "map key is object"},
      {"trailing bytes", raw({0x80, 0x01}), "trailing"},
      {"unsigned beyond int64",
       raw({0x81, 0xa1, 'a', 0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
       "beyond the signed 64-bit range"},
      {"extension type", raw({0x81, 0xa1, 'a', 0xd4, 0x01, 0x00}), "extension types"},
      {"deep nesting", deep, "nesting deeper"},
      // Sizes announced by the data must not be trusted for allocation.
      {"array claiming 4G items", raw({0x81, 0xa1, 'a', 0xdd, 0xff, 0xff, 0xff, 0xff}),
       "truncated"},
      {"map claiming 4G pairs", raw({0xdf, 0xff, 0xff, 0xff, 0xff}), "truncated"},
      {"text claiming 4 GB", raw({0x81, 0xa1, 'a', 0xdb, 0xff, 0xff, 0xff, 0xff, 'x'}),
       "truncated"},
  };
  for (const auto& c : cases) {
    auto decoded = wire::decodeBody(c.body.data(), c.body.size());
    EXPECT_FALSE(decoded.message) << c.name;
    EXPECT_NE(decoded.error.find(c.error), std::string::npos)
        << c.name << ": got \"" << decoded.error << "\"";
  }
}

TEST(GameServerValue, TypedGettersKeepKindsApart) {
  Object o;
  o.set("i", Value(7)).set("f", Value(0.25)).set("t", Value("x")).set("b", Value::bytes("x"));
  EXPECT_EQ(o.getInt("i"), 7);
  EXPECT_FALSE(o.getInt("f"));
  EXPECT_EQ(o.getFloat("i"), 7.0);  // an integer may be read as a float
  EXPECT_EQ(o.getText("b"), nullptr);
  EXPECT_EQ(o.getBytes("t"), nullptr);
  EXPECT_FALSE(o.getInt("missing"));
  // Setting an existing key replaces its value, even with another kind, so the size stays at 4.
  o.set("i", Value("replaced"));
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(*o.getText("i"), "replaced");
  EXPECT_TRUE(o.remove("i"));
  EXPECT_FALSE(o.contains("i"));
}

}  // namespace
}  // namespace morvane::sdk::gameserver
