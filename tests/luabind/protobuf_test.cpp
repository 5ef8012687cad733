/*
 * Drives the Lua modules pb and protobuf.c, and the codec itself, with schemas written as
 * text-format file descriptors. The fixture serializes three such files into one descriptor set,
 * hands it to Lua as a string and loads it through pb, after which each test encodes and decodes
 * Lua tables by message name. Scripts return several values at once, and the C++ side checks them
 * by position. The last test leaves the modules out and works on the Lua stack directly.
 */
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "luabind/luabind.h"
#include "luabind/protobuf/proto_codec.h"

namespace morvane::luabind {
namespace {

// A serialized FileDescriptorSet from file descriptors in text form, in the given order.
std::string descriptorSet(const std::vector<std::string>& files) {
  // EXPECT is used and not ASSERT, because a fatal assertion needs a function returning void. A
  // file that fails to parse is therefore reported with its text and the set is still serialized.
  google::protobuf::FileDescriptorSet set;
  for (const auto& text : files) {
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, set.add_file())) << text;
  }
  return set.SerializeAsString();
}

// Leaves the field's brace open so that the caller can add type_name, default_value or oneof_index
// before closing it. The name is already a literal and joins its neighbours, while the other
// arguments are turned into text: FIELD("suit", 2, OPTIONAL, ENUM) ends in number: 2 label:
// LABEL_OPTIONAL type: TYPE_ENUM.
#define FIELD(name, number, label, type) \
  "field { name: '" name "' number: " #number " label: LABEL_" #label " type: TYPE_" #type " "

// Node has a field of its own type, which lets a test build a table that contains itself.
const std::string kCards = "name: 'cards.proto' package: 'game' syntax: 'proto3' "
    "enum_type { name: 'Suit' value { name: 'CLUBS' number: 0 } value { name: 'HEARTS' number: 1 }"
    "  value { name: 'SPADES' number: 2 } } "
    "message_type { name: 'Card' " FIELD("number", 1, OPTIONAL, INT32) "} "
    FIELD("suit", 2, OPTIONAL, ENUM) "type_name: '.game.Suit' } } "
    "message_type { name: 'Node' " FIELD("next", 1, OPTIONAL, MESSAGE) "type_name: '.game.Node' } }";

// The import is a parameter so that one test can name a file that was never loaded. ScoresEntry
// with map_entry set is how a descriptor spells a map from string to int32, and coupon and coins
// share oneof_index 0, so at most one of them is set.
std::string hand(const std::string& import) {
  return "name: 'hand.proto' package: 'game' syntax: 'proto3' dependency: '" + import + "' "
      "message_type { name: 'Hand' "
      FIELD("owner", 1, OPTIONAL, STRING) "} "
      FIELD("cards", 2, REPEATED, MESSAGE) "type_name: '.game.Card' } "
      FIELD("scores", 3, REPEATED, MESSAGE) "type_name: '.game.Hand.ScoresEntry' } "
      FIELD("big", 4, OPTIONAL, INT64) "} "
      FIELD("blob", 5, OPTIONAL, BYTES) "} "
      FIELD("marks", 6, REPEATED, INT32) "} "
      FIELD("best", 7, OPTIONAL, MESSAGE) "type_name: '.game.Card' } "
      FIELD("ratio", 8, OPTIONAL, DOUBLE) "} "
      FIELD("done", 9, OPTIONAL, BOOL) "} "
      FIELD("small", 10, OPTIONAL, UINT64) "} "
      FIELD("coupon", 11, OPTIONAL, STRING) "oneof_index: 0 } "
      FIELD("coins", 12, OPTIONAL, INT32) "oneof_index: 0 } "
      "oneof_decl { name: 'prize' } "
      "nested_type { name: 'ScoresEntry' options { map_entry: true } "
      FIELD("key", 1, OPTIONAL, STRING) "} " FIELD("value", 2, OPTIONAL, INT32) "} } }";
}

// This file is proto2 because proto3 allows neither explicit default values nor required fields.
const std::string kLegacy =
    "name: 'legacy.proto' package: 'old' syntax: 'proto2' "
    "message_type { name: 'Settings' " FIELD(
        "level", 1, OPTIONAL,
        INT32) "default_value: '7' } " FIELD("title", 2, OPTIONAL,
                                             STRING) "default_value: 'bingo' } " FIELD("id", 3,
                                                                                       REQUIRED,
                                                                                       INT32) "} }";

#undef FIELD

class Protobuf : public ::testing::Test {
 protected:
  void SetUp() override {
    lua.openNativeModules();
    // The importing file first: loading does not depend on the order.
    lua.set("descriptors", descriptorSet({hand("cards.proto"), kCards, kLegacy}));
    // Assigns pb as a global, so the scripts of the tests can use it without their own require.
    auto loaded = lua.doString("pb = require 'pb' return pb.load(descriptors)");
    // A failed load may return only one value, so the error text is read only when it is there. A
    // fatal failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(loaded[0].asBoolean()) << (loaded.size() > 1 ? loaded[1].asString() : "");
  }

  std::vector<Value> run(const std::string& code) { return lua.doString(code, "test"); }

  Interpreter lua;
};

TEST_F(Protobuf, RoundTripsNestedRepeatedMapsEnumsAndLargeIntegers) {
  // The 64-bit value is passed as a string, since 2^53 + 1 has no exact double. One suit is given
  // by name and the other by number, and decoding accepts the type name with a leading dot as well
  // as encoding does without one.
  auto r = run(R"(
    local bytes = assert(pb.encode('game.Hand', {
      owner = 'ann', big = '9007199254740993', blob = 'a\0b', marks = {3, 1, 2},
      cards = {{number = 7, suit = 'HEARTS'}, {number = 9, suit = 2}},
      scores = {round1 = 10, round2 = 20}, best = {number = 1}, ratio = 0.5, done = true,
      small = 12345, coins = 40,
    }))
    local h = assert(pb.decode('.game.Hand', bytes))
    return h.owner, h.big, #h.blob, table.concat(h.marks, ','), h.cards[1].suit, h.cards[2].suit,
           h.cards[2].number, h.scores.round1 + h.scores.round2, h.best.number, h.best.suit,
           h.ratio, h.done, h.small, h.coins, h.coupon
  )");
  EXPECT_EQ(r[0].asString(), "ann");
  EXPECT_EQ(r[1].asString(), "9007199254740993");  // beyond 2^53: exact as a decimal string
  // The zero byte in the middle counts, so the length is 3 and the bytes were not cut there.
  EXPECT_EQ(r[2].asNumber(), 3);
  EXPECT_EQ(r[3].asString(), "3,1,2");
  EXPECT_EQ(r[4].asString(), "HEARTS");
  // Given as the number 2 and returned under its name, as decoding does unless enum_as_value is
  // set.
  EXPECT_EQ(r[5].asString(), "SPADES");
  EXPECT_EQ(r[6].asNumber(), 9);
  EXPECT_EQ(r[7].asNumber(), 30);
  EXPECT_EQ(r[8].asNumber(), 1);
  EXPECT_EQ(r[9].asString(), "CLUBS");  // unset enum: its default
  EXPECT_EQ(r[10].asNumber(), 0.5);
  EXPECT_TRUE(r[11].asBoolean());
  EXPECT_EQ(r[12].asNumber(), 12345);
  EXPECT_EQ(r[13].asNumber(), 40);
  EXPECT_TRUE(r[14].isNil());  // the other member of the oneof stays unset
}

TEST_F(Protobuf, DefaultValuesAndOptions) {
  // Options stay in force for the decodes that follow, so each one is switched back before the
  // next check. An empty byte string is a valid message with nothing set, which makes it the
  // shortest way to see the defaults.
  auto r = run(R"(
    local s = assert(pb.decode('old.Settings', assert(pb.encode('old.Settings', {id = 1}))))
    local h = assert(pb.decode('game.Hand', ''))
    local d = pb.defaults('old.Settings')
    pb.option('enum_as_value')
    local c = pb.decode('game.Card', pb.encode('game.Card', {suit = 'SPADES'}))
    pb.option('enum_as_name')
    pb.option('no_default_values')
    local bare = pb.decode('game.Card', '')
    pb.option('use_default_values')
    return s.level, s.title, h.owner, h.big, #h.cards, h.best, d.level, c.suit, bare.number
  )");
  EXPECT_EQ(r[0].asNumber(), 7);
  EXPECT_EQ(r[1].asString(), "bingo");
  EXPECT_EQ(r[2].asString(), "");
  EXPECT_EQ(r[3].asNumber(), 0);
  EXPECT_EQ(r[4].asNumber(), 0);
  // An unset message field has no default and reads as nil, whereas the unset repeated field above
  // reads as an empty table.
  EXPECT_TRUE(r[5].isNil());
  EXPECT_EQ(r[6].asNumber(), 7);
  EXPECT_EQ(r[7].asNumber(), 2);
  EXPECT_TRUE(r[8].isNil());
}

// A proto3 enum number the descriptors do not name (a newer peer's) decodes as the number and
// encodes back as it. The bytes are a fuzz finding: suit = 16.
TEST_F(Protobuf, UnknownOpenEnumNumbersEncodeAgain) {
  // Lua's \16 is a decimal escape, so both bytes have the value 16. The first is the tag, field 2
  // with wire type 0 (2 * 8 + 0), and the second is the value of suit.
  auto r = run(R"(
    local card = assert(pb.decode('game.Card', '\16\16'))
    local again = assert(pb.decode('game.Card', assert(pb.encode('game.Card', card))))
    local hand = assert(pb.encode('game.Hand', {cards = {{suit = 9}}}))
    return card.suit, again.suit, #hand, pb.encode('game.Card', {suit = 'NINE'})
  )");
  EXPECT_EQ(r[0].asNumber(), 16);
  EXPECT_EQ(r[1].asNumber(), 16);
  EXPECT_GT(r[2].asNumber(), 0);
  // A number may be unknown to the enum, but a name must be one it has: there is no number to
  // write for NINE.
  EXPECT_TRUE(r[3].isNil());
}

TEST_F(Protobuf, TypesFieldsAndEnums) {
  // Lua cuts every call but the last in a list to one value, so each pb.enum adds a single result
  // and the positions below stay fixed. The cards field is looked up by name, the scores field by
  // its number 3.
  auto r = run(R"(
    local name, base, kind = pb.type('game.Hand')
    local _, _, enumKind = pb.type('.game.Suit')
    local count = 0
    for n in pb.types() do count = count + 1 end
    local fname, number, ftype, default, label = pb.field('game.Hand', 'cards')
    local byNumber = pb.field('game.Hand', 3)
    local _, _, _, legacyDefault, legacyLabel = pb.field('old.Settings', 'level')
    local fieldCount = 0
    for n in pb.fields('game.Hand') do fieldCount = fieldCount + 1 end
    return name, base, kind, enumKind, count, fname, number, ftype, label, byNumber,
           legacyDefault, legacyLabel, fieldCount, pb.enum('game.Suit', 'SPADES'),
           pb.enum('game.Suit', 1), pb.type('game.Nothing')
  )");
  EXPECT_EQ(r[0].asString(), ".game.Hand");
  EXPECT_EQ(r[1].asString(), "Hand");
  EXPECT_EQ(r[2].asString(), "message");
  EXPECT_EQ(r[3].asString(), "enum");
  EXPECT_EQ(r[4].asNumber(), 6);  // Suit, Card, Node, Hand, Hand.ScoresEntry, Settings
  EXPECT_EQ(r[5].asString(), "cards");
  EXPECT_EQ(r[6].asNumber(), 2);
  EXPECT_EQ(r[7].asString(), ".game.Card");
  EXPECT_EQ(r[8].asString(), "repeated");
  EXPECT_EQ(r[9].asString(), "scores");
  EXPECT_EQ(r[10].asNumber(), 7);
  EXPECT_EQ(r[11].asString(), "optional");
  EXPECT_EQ(r[12].asNumber(), 12);
  // The lookup works both ways: a name gives its number, and in the next check a number gives its
  // name.
  EXPECT_EQ(r[13].asNumber(), 2);
  EXPECT_EQ(r[14].asString(), "HEARTS");
  EXPECT_TRUE(r[15].isNil());
}

TEST_F(Protobuf, MalformedInputsReturnNilAndAnError) {
  struct Case {
    const char* code;
    const char* error;
  };
  // Owner 'x' encodes to three bytes: tag, length 1 and the letter. Cut to two, the length
  // promises a byte that is not there. The bytes 255 all announce a further byte, so the first tag
  // never ends. 2^40 is whole but beyond int32, and the table that contains itself can only be
  // stopped by a depth limit.
  const Case cases[] = {
      {"return pb.load('not a descriptor set')", "malformed descriptor set"},
      {"return pb.decode('game.Hand', '\\255\\255\\255')", "malformed game.Hand message"},
      {"return pb.decode('game.Hand', pb.encode('game.Hand', {owner = 'x'}):sub(1, 2))",
       "malformed game.Hand message"},
      {"return pb.encode('game.Nothing', {})", "unknown message type game.Nothing"},
      {"return pb.encode('game.Hand', {owner = {}})", "field 'owner': string expected, got table"},
      {"return pb.encode('game.Hand', {cards = {{suit = 'JOKER'}}})",
       "field 'cards[1].suit': unknown value 'JOKER' of enum game.Suit"},
      {"return pb.encode('game.Card', {number = 1.5})",
       "field 'number': integer out of range or not whole"},
      {"return pb.encode('game.Card', {number = 2^40})", "integer out of range"},
      {"local t = {} t.next = t return pb.encode('game.Node', t)", "nested too deeply"},
  };
  for (const Case& c : cases) {
    auto r = run(c.code);
    // Failures are returned and not raised: nil first, then the message, and nothing else.
    ASSERT_EQ(r.size(), 2u) << c.code;
    EXPECT_TRUE(r[0].isNil()) << c.code;
    EXPECT_NE(r[1].asString().find(c.error), std::string::npos)
        << c.code << ": " << r[1].asString();
  }
  // The pool is cleared first, so the files loaded by SetUp play no part in this load.
  lua.set("missingImport", descriptorSet({hand("absent.proto")}));
  auto r = run("pb.clear() return pb.load(missingImport)");
  EXPECT_NE(r[1].asString().find("imported file absent.proto is not loaded"), std::string::npos)
      << r[1].asString();
}

TEST_F(Protobuf, ProtobufCHasItsOwnPool) {
  // The type is unknown to protobuf.c before register although pb has loaded it, and still known
  // after pb.clear, so neither pool feeds or empties the other. The garbage starts with the letter
  // g, 103 = 12 * 8 + 7, and wire type 7 does not exist.
  auto r = run(R"(
    local pc = require 'protobuf.c'
    local before = pc.check('game.Card')
    assert(pc.register(descriptors))
    local bytes = assert(pc.encode('game.Card', {number = 5, suit = 'HEARTS'}))
    local card = assert(pc.decode('game.Card', bytes))
    pb.clear()
    local afterClear = pc.check('game.Card') ~= nil
    return before, card.number, card.suit, bytes == pb.encode('game.Card', {}) , afterClear,
           pc.decode('game.Card', 'garbage\255')
  )");
  EXPECT_TRUE(r[0].isNil());
  EXPECT_EQ(r[1].asNumber(), 5);
  EXPECT_EQ(r[2].asString(), "HEARTS");
  EXPECT_FALSE(r[3].asBoolean());
  EXPECT_TRUE(r[4].asBoolean());
  EXPECT_TRUE(r[5].isNil());
}

// The codec pushes while it walks a table; a table given by a relative index is still the one read.
TEST(ProtoCodec, EncodesTheTableAtARelativeIndex) {
  protobuf::ProtoCodec codec;
  // The load returns an error only when it fails, so an empty result means success.
  ASSERT_FALSE(codec.load(descriptorSet({kCards})).has_value());
  const auto* card = codec.message("game.Card");
  ASSERT_NE(card, nullptr);
  Interpreter lua;
  lua_State* L = lua.state();
  lua_createtable(L, 0, 1);
  lua_pushinteger(L, 7);
  lua_setfield(L, -2, "number");
  lua_pushnil(L);  // the table is now at -2
  std::string bytes, error;
  ASSERT_TRUE(codec.encode(L, card, -2, &bytes, &error)) << error;
  // Encoding must leave the stack as it found it: the table and the nil above it.
  EXPECT_EQ(lua_gettop(L), 2);
  // Decoding leaves the new table on top of the stack, where the next call reads it at -1.
  ASSERT_TRUE(codec.decode(L, card, bytes, &error)) << error;
  lua_getfield(L, -1, "number");
  EXPECT_EQ(lua_tointeger(L, -1), 7);
  lua_settop(L, 0);
}

}  // namespace
}  // namespace morvane::luabind
