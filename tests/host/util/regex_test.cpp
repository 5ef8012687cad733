/*
 * Pins down the behaviour callers rely on in the Regex wrapper: searching, groups, UTF-8 handling,
 * error reports and replacement. A search yields an optional match whose groups are optional in
 * turn, so "no match" and "group took no part" stay distinct from empty text.
 */
#include "src/util/regex.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(Regex, GroupsAndPositions) {
  Regex pattern("scene_(\\d+):(\\d+)");
  auto match = pattern.find("x scene_12:3 y");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "scene_12:3");
  EXPECT_EQ(match->position(), 2u);
  EXPECT_EQ(match->group(1), "12");
  EXPECT_EQ(match->group(2), "3");
  // The pattern has two groups; asking for a third gives no value instead of an error.
  EXPECT_FALSE(match->group(3).has_value());
  EXPECT_FALSE(pattern.search("scene_a:3"));
}

TEST(Regex, AlternativeThatDidNotTakePartIsUnset) {
  Regex pattern("(404)|(not found)");
  auto match = pattern.find("HTTP/1.1 404");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(1), "404");
  EXPECT_FALSE(match->group(2).has_value());
  // Case-sensitive unless asked.
  EXPECT_FALSE(pattern.search("Not Found"));
  EXPECT_TRUE(Regex("not found", {.caseless = true}).search("Not Found"));
}

TEST(Regex, LazyQuantifiersAndUnicodeClasses) {
  // A greedy quantifier would run on to the last bracket and capture "a><b".
  EXPECT_EQ(Regex("<(.+?)>").find("<a><b>")->group(1), "a");
  auto han = Regex("\\p{Han}+").find("abc解包完成def");
  ASSERT_TRUE(han);
  EXPECT_EQ(han->text(), "解包完成");
  // \w covers letters beyond ASCII.
  EXPECT_TRUE(Regex("^\\w+$").matchesWhole("Grüße"));
}

TEST(Regex, InvalidUtf8SubjectDoesNotMatchInsteadOfFailing) {
  Regex pattern("b+");
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one:
  // "\xfebb" would be a single escape.
  std::string subject =
      "a\xff\xfe"
      "bb";
  auto match = pattern.find(subject);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "bb");
}

TEST(Regex, BadPatternNamesPatternAndOffset) {
  // compile() returns the error, while the constructor throws. Offset 3 is the end of the
  // three-character pattern, where the closing bracket is missed.
  auto bad = Regex::compile("a(b", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("\"a(b\""), std::string::npos) << bad.error();
  EXPECT_NE(bad.error().find("offset 3"), std::string::npos) << bad.error();
  EXPECT_THROW(Regex("[z-a]"), std::logic_error);
}

TEST(Regex, WholeMatchFindAllAndReplace) {
  Regex digits("\\d+");
  EXPECT_TRUE(digits.matchesWhole("123"));
  EXPECT_FALSE(digits.matchesWhole("123a"));
  auto all = digits.findAll("a1b22c333");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].text(), "333");
  // Empty matches advance over whole characters.
  EXPECT_EQ(Regex("x*").findAll("ü").size(), 2u);
  // Text between matches, here the space, is carried over unchanged.
  EXPECT_EQ(Regex("(\\w+)@(\\w+)").replaceAll("a@b c@d", "$2@$1"), "b@a d@c");
  // Output longer than the first guess.
  EXPECT_EQ(Regex("a").replaceAll(std::string(100, 'a'), "bbbb"), std::string(400, 'b'));
}

}  // namespace
}  // namespace morvane
