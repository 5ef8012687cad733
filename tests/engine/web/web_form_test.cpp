// URL component escaping and its reverse, as queries, form bodies and served paths use them.
#include "engine/web/web_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvane::engine {
namespace {

TEST(WebForm, EscapedComponentsReadBackAndMalformedEscapesAreRefused) {
  // The hex escape ends at the & because that is no hex digit; a letter from a to f there would
  // become part of it. The é is two bytes in UTF-8, hence %C3%A9.
  const std::string every = "a b+c/%~é\x01&=?";
  EXPECT_EQ(escapeUrlComponent(every), "a%20b%2Bc%2F%25~%C3%A9%01%26%3D%3F");
  EXPECT_EQ(unescapeUrlComponent(escapeUrlComponent(every)), every);

  struct Case {
    const char* text;
    bool plusIsSpace;
    std::optional<std::string> want;
  };
  // With plusIsSpace, a literal + becomes a space but a decoded %2B stays a plus, so "a+b%2B"
  // gives "a b+".
  const Case cases[] = {
      {"x%2e%2E", false, "x.."},    {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},     {"", false, ""},
      {"%", false, std::nullopt},   {"%4", false, std::nullopt},
      {"%zz", false, std::nullopt}, {"ends%2", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unescapeUrlComponent(c.text, c.plusIsSpace), c.want) << c.text;
}

}  // namespace
}  // namespace morvane::engine
