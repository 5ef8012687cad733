/*
 * Checks conversions whose exact results matter: the seeded number generator, numbers written in a
 * custom alphabet, and the lenient readers and formatter of StringParser. The generator is
 * compared with precomputed states and draws, so a change in its arithmetic shows up at once. The
 * StringParser tests compare the returned value and often the captured log too, because a fallback
 * to the default is otherwise indistinguishable from a real result. LogCapture is therefore
 * created before the calls it is to observe.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

#include "src/util/common_utils.h"
#include "src/util/prime_random.h"
#include "src/util/string_parser.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using engine::LogLevel;
using testing::LogCapture;

// Reference draws worked out from the generator's definition (state, numerator over 100501).
struct Draw {
  // The state after the draw, not the one it started from. From 1 it becomes 76801, and 76801 *
  // 76801 modulo 1073676287 gives the next row, 530012166.
  std::int64_t state;
  int numerator;
};

TEST(PrimeRandom, SequencesFollowTheDefinitionForEverySeed) {
  const std::vector<std::pair<int, std::vector<Draw>>> cases = {
      {1, {{76801, 83385}, {530012166, 94990}, {248968222, 39946}, {981098926, 4098}}},
      {12345, {{948108345, 56583}, {16896292, 80489}, {651167196, 65480}, {597724110, 90741}}},
      // Signed arithmetic: negative seeds stay negative, as on every device.
      {-7, {{-537607, -81190}, {-489056301, -42319}, {-669101267, -72085}}},
  };
  for (const auto& [seed, draws] : cases) {
    PrimeRandom random(seed);
    // raw_seed keeps the seed as given; rr_seed is the part that moves with each draw.
    EXPECT_EQ(random.raw_seed, seed);
    for (const auto& draw : draws) {
      // Divided as double and only then narrowed to float, so the expected value is rounded once
      // at the end.
      EXPECT_FLOAT_EQ(random.RFloat(), static_cast<float>(draw.numerator / 100501.0))
          << "seed " << seed;
      EXPECT_EQ(random.rr_seed, draw.state) << "seed " << seed;
    }
  }
  PrimeRandom one(1);
  // The first row above as a decimal: 83385 / 100501.
  EXPECT_NEAR(one.RFloat(), 0.8296933f, 1e-7f);
}

TEST(PrimeRandom, ZeroStateRestartsFromTheFixedState) {
  PrimeRandom random(0);
  EXPECT_EQ(random.RFloat(), 0.80633026f);
  // Zero times the multiplier would stay zero for good, so the state is set to this number
  // instead. The following draw steps normally from it: 16769023 * 76801 modulo 1073676287 is
  // 539867310.
  EXPECT_EQ(random.rr_seed, 16769023);
  EXPECT_FLOAT_EQ(random.RFloat(), static_cast<float>(823 / 100501.0));
  EXPECT_EQ(random.rr_seed, 539867310);
  // A multiple of the modulus also lands on zero.
  PrimeRandom multiple(1073676287);
  EXPECT_EQ(multiple.RFloat(), 0.80633026f);
}

TEST(PrimeRandom, RIntCoversBothBoundsInEitherOrder) {
  // Equal seeds give both generators the same stream, so any difference would come from the order
  // of the bounds. Each pass advances both by one draw.
  PrimeRandom forward(42), backward(42);
  const std::vector<int> expected = {5, 2, 1, 2, 1, 1, 1, 2, 1, 1, 1, 3};
  for (int value : expected) {
    EXPECT_EQ(forward.RInt(1, 5), value);
    EXPECT_EQ(backward.RInt(5, 1), value);
  }
  PrimeRandom wide(7);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = wide.RInt(1, 5);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 5);
    seen.insert(v);
  }
  // The range checks alone would pass if a bound were never drawn; five distinct values prove that
  // 1 and 5 both occur.
  EXPECT_EQ(seen.size(), 5u);
  PrimeRandom extreme(3);
  for (int i = 0; i < 200; ++i) {
    const int v =
        extreme.RInt(std::numeric_limits<int>::max() - 1, std::numeric_limits<int>::max());
    // Only the lower bound needs a check, as no int exceeds the upper one. A range computed with
    // overflow at the top of int would show up here as a smaller value.
    ASSERT_GE(v, std::numeric_limits<int>::max() - 1);
  }
}

TEST(CommonUtils, CustomNumericBothWays) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // The default alphabet is the digits followed by A to Z, so 35 is the last single character and
  // 36 carries to "10". A negative value is read as unsigned 32-bit: -1 gives the same text as
  // 4294967295.
  for (const Case& c : {Case{0, "0"}, Case{35, "Z"}, Case{36, "10"}, Case{-1, "1Z141Z3"},
                        Case{4294967295, "1Z141Z3"}, Case{123456789, "21I3V9"}}) {
    EXPECT_EQ(CommonUtils::ToCustomNumeric(c.value).value(), c.text) << c.value;
  }
  EXPECT_EQ(CommonUtils::FromCustomNumeric("10").value(), 36);
  EXPECT_EQ(CommonUtils::FromCustomNumeric("1Z141Z3").value(), 4294967295);
  EXPECT_EQ(CommonUtils::FromCustomNumeric("21I3V9").value(), 123456789);
  // Lower case is not in the upper-cased alphabet: adds nothing, keeps its place.
  EXPECT_EQ(CommonUtils::FromCustomNumeric("1z").value(), 36);

  // The alphabet's length is the base: two characters make it binary, and 5 is 4 + 1.
  EXPECT_EQ(CommonUtils::ToCustomNumeric(5, "01").value(), "101");
  EXPECT_EQ(CommonUtils::FromCustomNumeric("101", "01").value(), 5);
  // The alphabet searched is upper-cased and trimmed; its length stays the given one.
  EXPECT_EQ(CommonUtils::FromCustomNumeric("BA", "ab").value(), 2);
  // The leading space counts towards the base, making it 3, but is trimmed before the search, so B
  // is still 1 and A is 0.
  EXPECT_EQ(CommonUtils::FromCustomNumeric("BA", " ab").value(), 3 * 1 + 0);
}

TEST(CommonUtils, UnusableInputIsAClearError) {
  // The two directions return different result types; reducing each call to its ok() lets them
  // share one list.
  for (auto call : std::vector<std::function<bool()>>{
           [] { return CommonUtils::ToCustomNumeric(5, "").ok(); },
           [] { return CommonUtils::FromCustomNumeric("5", "").ok(); },
           [] { return CommonUtils::ToCustomNumeric(5, "A").ok(); },  // base 1 never ends
           [] { return CommonUtils::ToCustomNumeric(-(std::int64_t{1} << 33)).ok(); },
           [] {
             return CommonUtils::ToCustomNumeric(std::numeric_limits<std::int64_t>::max(), "01")
                 .ok();
           },
       }) {
    EXPECT_FALSE(call());
  }
  // The message names the parameter at fault.
  EXPECT_NE(CommonUtils::ToCustomNumeric(1, "").error().find("customCode"), std::string::npos);
}

// The argument is JSON source, so inner quotes decide the kind: "3" is a number and "\"3\"" is
// text. Numbers and texts follow different rules below.
LooseValue json(const char* text) {
  return LooseValue::parse(text);
}

TEST(StringParser, ObjectConversionsTakeNumbersTextsAndBooleans) {
  LogCapture log;
  EXPECT_EQ(StringParser::Object2Int(json("3"), -1), 3);
  EXPECT_EQ(StringParser::Object2Int(json("2.5"), -1), 2);  // halves to even
  EXPECT_EQ(StringParser::Object2Int(json("3.5"), -1), 4);
  // Surrounding spaces are ignored in number texts.
  EXPECT_EQ(StringParser::Object2Int(json("\" 42 \""), -1), 42);
  EXPECT_EQ(StringParser::Object2Int(json("true"), -1), 1);
  // This is 2^53 + 1, which a double cannot hold; a conversion passing through double would end in
  // 2.
  EXPECT_EQ(StringParser::Object2Long(json("\"9007199254740993\""), -1), 9007199254740993);
  EXPECT_FLOAT_EQ(StringParser::Object2Float(json("\"1.25\""), -1), 1.25f);
  EXPECT_DOUBLE_EQ(StringParser::Object2Double(json("\"-2e3\""), -1), -2000.0);
  EXPECT_TRUE(StringParser::Object2Bool(json("\"True\""), false));
  EXPECT_FALSE(StringParser::Object2Bool(json("\"false\""), true));
  EXPECT_TRUE(StringParser::Object2Bool(json("1"), false));
  EXPECT_EQ(StringParser::Object2String(json("1.5"), "d"), "1.5");
  // Booleans are written with a capital letter, unlike in JSON.
  EXPECT_EQ(StringParser::Object2String(json("true"), "d"), "True");
  // Keys keep their given order and are not sorted.
  EXPECT_EQ(StringParser::Object2String(json("{\"b\":1,\"a\":2}"), "d"), "{\"b\":1,\"a\":2}");
  EXPECT_TRUE(log.messages().empty());
}

TEST(StringParser, AbsentOrBadValuesGiveTheDefaultAndALogLine) {
  LogCapture log;
  // LooseValue() is null. An absent value is logged as a warning, an unusable one as an error, and
  // both return the caller's default.
  EXPECT_EQ(StringParser::Object2String(LooseValue(), "dflt"), "dflt");
  EXPECT_EQ(StringParser::Object2Int(LooseValue(), 7), 7);
  EXPECT_EQ(StringParser::Object2Bool(LooseValue(), true), true);
  EXPECT_EQ(log.messages(LogLevel::Warning),
            (std::vector<std::string>{"data is null", "Can not convert null to int.",
                                      "Can not convert null to bool."}));

  EXPECT_EQ(StringParser::Object2Int(json("\"abc\""), 9), 9);
  // A fractional number is rounded, but a fractional text is refused: number texts must be whole
  // for an integer target.
  EXPECT_EQ(StringParser::Object2Int(json("\"1.5\""), 9), 9);
  // Above 2147483647, so it is refused and not wrapped.
  EXPECT_EQ(StringParser::Object2Int(json("3000000000"), 9), 9);
  EXPECT_EQ(StringParser::Object2Long(json("[1]"), 9), 9);
  EXPECT_EQ(StringParser::Object2Bool(json("\"yes\""), true), true);
  EXPECT_EQ(log.messages(LogLevel::Error),
            (std::vector<std::string>{
                "Can not convert abc to int with FormatError",
                "Can not convert 1.5 to int with FormatError",
                "Can not convert 3000000000 to int with OverflowError",
                "Can not convert [1] to long with InvalidCastError",
                "Can not convert yes to bool with FormatError",
            }));
}

TEST(StringParser, ListAndMapItems) {
  LogCapture log;
  const LooseValue list = json("[null, \"12\", 3.0, true]");
  // An index outside the list returns the default silently; the warning list checked below holds
  // just the entry for the null item.
  EXPECT_EQ(StringParser::ListItem2Int(list, 5, 7), 7);
  EXPECT_EQ(StringParser::ListItem2Int(list, -1, 7), 7);
  // An absent item is converted with 0 as the default, not the caller's.
  EXPECT_EQ(StringParser::ListItem2Int(list, 0, 7), 0);
  EXPECT_EQ(log.messages(LogLevel::Warning),
            std::vector<std::string>{"Can not convert null to int."});
  EXPECT_EQ(StringParser::ListItem2Int(list, 1, 7), 12);
  EXPECT_EQ(StringParser::ListItem2Long(list, 2, 7), 3);
  EXPECT_TRUE(StringParser::ListItem2Bool(list, 3, false));
  // A null item reads as empty text, while an absent list gives the caller's default.
  EXPECT_EQ(StringParser::ListItem2String(list, 0, "x"), "");
  EXPECT_EQ(StringParser::ListItem2String(LooseValue(), 0, "x"), "x");

  const LooseValue map = json(R"({"n": 5, "f": "2.5", "b": true, "bn": 1, "s": 12,
                                  "d": {"k": 1}, "l": [1, 2]})");
  EXPECT_EQ(StringParser::DicItem2Int(map, "n", 0), 5);
  EXPECT_EQ(StringParser::DicItem2Int(map, "missing", 4), 4);
  EXPECT_EQ(StringParser::DicItem2Long(map, "f", 4), 4);  // "2.5" is no integer text
  EXPECT_FLOAT_EQ(StringParser::DicItem2Float(map, "f", 0), 2.5f);
  EXPECT_TRUE(StringParser::DicItem2Bool(map, "b", false));
  // Bool, Float and String go through the value's text: "1" is no boolean text.
  EXPECT_FALSE(StringParser::DicItem2Bool(map, "bn", false));
  EXPECT_EQ(StringParser::DicItem2String(map, "s", ""), "12");
  EXPECT_EQ(StringParser::DicItem2Dic(map, "d"), json(R"({"k": 1})"));
  // A value of the wrong kind gives null, just as a missing key does, so callers cannot tell the
  // two apart.
  EXPECT_TRUE(StringParser::DicItem2Dic(map, "l").is_null());
  EXPECT_EQ(StringParser::DicItem2List(map, "l"), json("[1, 2]"));
  EXPECT_TRUE(StringParser::DicItem2List(map, "missing").is_null());
}

TEST(StringParser, JsonTexts) {
  EXPECT_EQ(StringParser::String2List("[1, \"a\"]"), json("[1, \"a\"]"));
  // Valid JSON of the other kind is treated like broken JSON: the result is null and nothing is
  // thrown.
  EXPECT_TRUE(StringParser::String2List("{\"a\": 1}").is_null());
  EXPECT_TRUE(StringParser::String2List("[1, ").is_null());
  EXPECT_EQ(StringParser::String2Dict(R"({"z": 1, "a": [true]})"),
            json(R"({"z": 1, "a": [true]})"));
  EXPECT_TRUE(StringParser::String2Dict("not json").is_null());
  // The items are texts that themselves hold JSON, so they are parsed a second time. The second
  // one parses, but to a list, and index 2 is past the end.
  const LooseValue texts = json(R"(["{\"a\": 2}", "[]"])");
  EXPECT_EQ(StringParser::ListItem2Dic(texts, 0), json(R"({"a": 2})"));
  EXPECT_TRUE(StringParser::ListItem2Dic(texts, 1).is_null());
  EXPECT_TRUE(StringParser::ListItem2Dic(texts, 2).is_null());
  // Key order survives a round trip.
  EXPECT_EQ(StringParser::Dict2String(StringParser::String2Dict(R"({"z":1,"a":"x"})")),
            R"({"z":1,"a":"x"})");
}

TEST(StringParser, FormatFillsNumberedPlaceholders) {
  LogCapture log;
  // Index 2 is deliberately null, to compare an absent argument with an index past the end.
  const std::vector<LooseValue> args = {json("\"x\""), json("5"), LooseValue(), json("1234.5")};
  struct Case {
    const char* format;
    const char* expected;
  };
  // A positive width pads on the left and a negative one on the right: "{1,4}" gives "   5" and
  // "{0,-3}" gives "x  ". D3 fills with zeros to three digits, N2 adds thousands separators and X2
  // writes hexadecimal.
  for (const Case& c : {
           Case{"{0}-{1}-{0}", "x-5-x"},
           Case{"[{2}]", "[]"},     // absent argument
           Case{"[{9}]", "[]"},     // past the end
           Case{"{{{1}}}", "{5}"},  // literal braces
           Case{"{1,4}|{0,-3}|", "   5|x  |"},
           Case{"{1:D3} {3:F1} {3:N2} {1:X2}", "005 1234.5 1,234.50 05"},
           Case{"", ""},
       }) {
    EXPECT_EQ(StringParser::Format(c.format, args), c.expected) << c.format;
  }
  EXPECT_TRUE(log.messages().empty());
  // A malformed format comes back unchanged with one error logged, so the caller still has text to
  // show.
  EXPECT_EQ(StringParser::Format("bad {0", args), "bad {0");
  EXPECT_EQ(StringParser::Format("bad }", args), "bad }");
  // Fuzz findings: widths with no magnitude or of gigabytes are malformed, not obeyed.
  EXPECT_EQ(StringParser::Format("{0,-2147483648}", args), "{0,-2147483648}");
  EXPECT_EQ(StringParser::Format("{0,2000000000}", args), "{0,2000000000}");
  // The limit lies between this width and the next: 1000000 is refused, while 999999 is obeyed and
  // really pads "x" to that length.
  EXPECT_EQ(StringParser::Format("{0,1000000}", args), "{0,1000000}");
  EXPECT_EQ(StringParser::Format("{0,-999999}", args).size(), 999999u);
  // Two stray braces and three refused widths; the accepted width logs nothing.
  EXPECT_EQ(log.messages(LogLevel::Error).size(), 5u);
}

}  // namespace
}  // namespace morvane
