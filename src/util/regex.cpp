/*
 * Wraps PCRE2 for UTF-8 patterns and subjects. Both the throwing constructors and the
 * Result-returning compile go through compileCode, which yields an owned compiled pattern or an
 * error text. find and matchesWhole share runMatch, which turns PCRE2's offset pairs into views of
 * the subject, and findAll repeats find along the subject. replaceAll leaves the whole job to
 * PCRE2's own substitution.
 */
#include "src/util/regex.h"

// Must come before pcre2.h: it makes the generic pcre2_ names stand for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace morvane {

namespace {

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  // Negative when the code is unknown or the buffer is too small; the bare number is reported
  // then.
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

}  // namespace

// Sole owner of the compiled pattern. Copying is deleted because two copies would free the same
// pointer.
struct Regex::Code {
  explicit Code(pcre2_code* compiled) : code(compiled) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  pcre2_code* code;
};

std::optional<std::string_view> RegexMatch::group(std::size_t index) const {
  // An index past the last group and a group that took no part both give nullopt; compare with
  // groupCount() to tell them apart.
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

std::unique_ptr<Regex::Code> Regex::compileCode(std::string_view pattern, Options options,
                                                std::string& error) {
  // Invalid UTF-8 in a subject then simply fails to match instead of failing the search.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &errorCode, &errorOffset, nullptr);
  if (!code) {
    error = "bad regular expression \"" + std::string(pattern) + "\" at offset " +
            std::to_string(errorOffset) + ": " + pcreMessage(errorCode);
    return nullptr;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // an interpreter fallback is fine when JIT fails
  return std::make_unique<Code>(code);
}

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : pattern_(pattern) {
  std::string error;
  code_ = compileCode(pattern, options, error);
  if (!code_) throw std::logic_error(error);
}

Regex::Regex(std::string pattern, std::unique_ptr<Code> code)
    : pattern_(std::move(pattern)), code_(std::move(code)) {}

engine::Result<Regex> Regex::compile(std::string_view pattern, Options options) {
  std::string error;
  auto code = compileCode(pattern, options, error);
  if (!code) return engine::Result<Regex>::failure(std::move(error));
  return Regex(std::string(pattern), std::move(code));
}

// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Code
// type. A moved-from Regex holds a null code_, which the search methods dereference, so it may
// only be assigned to or destroyed.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

namespace {

bool runMatch(pcre2_code* code, std::string_view subject, std::size_t start, uint32_t flags,
              std::vector<std::optional<std::string_view>>& groups) {
  // A fresh block for each call keeps the match state out of the shared Regex, so concurrent
  // searches do not touch each other. It is sized from the pattern: one pair for the whole match
  // plus one for each capture group.
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       flags, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw std::runtime_error("regular expression search failed: " + pcreMessage(rc));
  uint32_t pairs = pcre2_get_ovector_count(data.get());
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  groups.clear();
  // Walks every pair, not just the rc pairs that were set, so the group count depends on the
  // pattern alone. "(a)|(b)" on "a" gives "a", "a" and nullopt.
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) {
      groups.emplace_back(std::nullopt);
    } else {
      groups.emplace_back(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
    }
  }
  return true;
}

}  // namespace

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  // A start equal to the size is allowed, since an empty match can still occur at the very end.
  if (start > subject.size()) return std::nullopt;
  RegexMatch match;
  if (!runMatch(code_->code, subject, start, 0, match.groups_)) return std::nullopt;
  match.position_ = static_cast<std::size_t>(match.groups_.front()->data() - subject.data());
  return match;
}

// Both anchors are part of the search instead of a length check afterwards, so other alternatives
// are tried: "a|ab" matches the whole of "ab", although find would stop at "a".
bool Regex::matchesWhole(std::string_view subject) const {
  std::vector<std::optional<std::string_view>> groups;
  return runMatch(code_->code, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, groups);
}

std::vector<RegexMatch> Regex::findAll(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  std::size_t start = 0;
  // Runs up to and including the end of the subject. "a*" on "baac" gives an empty match at 0,
  // "aa" at 1, then empty matches at 3 and 4; start becomes 5 and the loop ends.
  while (start <= subject.size()) {
    auto match = find(subject, start);
    if (!match) break;
    std::size_t end = match->position() + match->text().size();
    bool empty = match->text().empty();
    matches.push_back(std::move(*match));
    if (!empty) {
      start = end;
      continue;
    }
    // Step over one whole UTF-8 character after an empty match.
    start = end + 1;
    while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
      ++start;
  }
  return matches;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  // A first guess at the size. If it is too small, PCRE2 reports the needed length and the second
  // pass runs with exactly that much.
  std::string output(subject.size() + replacement.size() + 64, '\0');
  for (int pass = 0; pass < 2; ++pass) {
    PCRE2_SIZE length = output.size();
    int rc = pcre2_substitute(
        code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
    // rc is the number of replacements. Zero is a success too, with the subject copied unchanged.
    // length now leaves out the terminator, so resize trims the spare space.
    if (rc >= 0) {
      output.resize(length);
      return output;
    }
    if (rc != PCRE2_ERROR_NOMEMORY || pass == 1)
      throw std::logic_error("replacement \"" + std::string(replacement) + "\" for \"" + pattern_ +
                             "\" failed: " + pcreMessage(rc));
    output.assign(length, '\0');  // the length needed, terminator included
  }
  return output;
}

}  // namespace morvane
