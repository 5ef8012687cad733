#include "engine/text_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace morvane::engine {
namespace {

TEST(TrimAsciiBlanks, CutsEveryAsciiBlankAtTheEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"12", "12"},
      {"\t 12 \r\n", "12"},
      {"\v\f1 2\f\v", "1 2"},                      // blanks inside stay
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // a UTF-8 no-break space is no ASCII blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimAsciiBlanks(c.text), c.trimmed) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace morvane::engine
