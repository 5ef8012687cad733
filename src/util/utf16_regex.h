#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace morvane {

// A Perl-compatible regular expression over UTF-16 units, each unit one character: a lone
// surrogate is a character of its own (\p{Cs} matches it), as in the platform's text fields.
// Patterns may write a unit as \uhhhh. Searching is const.
class Utf16Regex {
 public:
  // The pattern is UTF-8 text; a bad one fails, naming it and the offset of the fault.
  static engine::Result<Utf16Regex> compile(std::string_view pattern);

  Utf16Regex(Utf16Regex&&) noexcept;
  Utf16Regex& operator=(Utf16Regex&&) noexcept;
  ~Utf16Regex();

  const std::string& pattern() const { return pattern_; }
  // Whether the pattern matches somewhere in the subject.
  bool search(std::u16string_view subject) const;

 private:
  struct Code;
  Utf16Regex(std::string pattern, std::unique_ptr<Code> code);

  std::string pattern_;
  std::unique_ptr<Code> code_;
};

}  // namespace morvane
