#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"

namespace morvane {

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

  // For patterns the host fixes: a bad one is a bug, thrown as std::logic_error naming the
  // pattern and the offset of the fault.
  explicit Regex(std::string_view pattern);
  Regex(std::string_view pattern, Options options);
  // For patterns that come from outside: a bad pattern fails, naming it and the offset.
  static engine::Result<Regex> compile(std::string_view pattern, Options options);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const { return pattern_; }

  // The first match at or after `start`, if any. A search that runs out of memory or of its match
  // limits throws std::runtime_error, as running out of memory elsewhere throws.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  bool search(std::string_view subject) const { return find(subject).has_value(); }
  // Whether the whole subject matches.
  bool matchesWhole(std::string_view subject) const;
  std::vector<RegexMatch> findAll(std::string_view subject) const;
  // Every match replaced; the replacement may name groups as $1 or ${name}. Replacements are the
  // host's own: one that names a missing group is a bug, thrown as std::logic_error.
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
