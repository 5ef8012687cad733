#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class RegexError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One match of a pattern in a subject: group 0 is the whole match. The views point into the
// subject given to the search, so they live as long as it does.
class RegexMatch {
 public:
  std::size_t groupCount() const { return groups_.size(); }
  // Empty when the group did not take part in the match.
  std::optional<std::string_view> group(std::size_t index) const;
  std::string_view text() const { return *groups_.front(); }
  std::size_t position() const { return position_; }

 private:
  friend class Regex;
  std::vector<std::optional<std::string_view>> groups_;
  std::size_t position_ = 0;
};

// A compiled Perl-compatible regular expression (UTF-8 with Unicode classes, lazy quantifiers).
// Searching is const and safe from several threads at once.
class Regex {
 public:
  struct Options {
    bool caseless = false;
    bool multiline = false;
    bool dotAll = false;
  };

  // Throws RegexError naming the pattern and the offset of the fault; for patterns the host fixes.
  explicit Regex(std::string_view pattern);
  Regex(std::string_view pattern, Options options);
  // For patterns that come from outside: nothing on a bad pattern, with the reason in `error`.
  static std::optional<Regex> tryCompile(std::string_view pattern, Options options,
                                         std::string& error);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const { return pattern_; }

  // The first match at or after `start`, if any.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  bool search(std::string_view subject) const { return find(subject).has_value(); }
  // Whether the whole subject matches.
  bool matchesWhole(std::string_view subject) const;
  std::vector<RegexMatch> findAll(std::string_view subject) const;
  // Every match replaced; the replacement may name groups as $1 or ${name}.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct Code;
  Regex(std::string pattern, std::unique_ptr<Code> code);
  static std::unique_ptr<Code> compileCode(std::string_view pattern, Options options,
                                           std::string& error);

  std::string pattern_;
  std::unique_ptr<Code> code_;
};

}  // namespace morvane
