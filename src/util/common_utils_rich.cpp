/*
 * Strips size and colour markup from a text in two passes, one for each kind of tag. A pass first
 * has richSettings record the opening tags and pair them with the closing ones, working on a copy.
 * Only if each closing tag looked at found a partner does trimRich erase the tags from the text.
 * The recorded parameters are what lets it rebuild the literal opening tags to erase.
 */
#include <algorithm>
#include <string>

#include "src/util/common_utils.h"
#include "src/util/regex.h"
#include "src/util/utf8_text.h"

namespace morvane {
namespace {

constexpr int kMaxRichTags = 10;

void eraseAll(std::string& text, std::string_view what) {
  // Searching for an empty string succeeds at once and erasing it removes nothing, so the loop
  // would never end.
  if (what.empty()) return;
  // The search resumes at the place of the cut, where the following text has moved up, so adjacent
  // copies are both removed.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
}

std::int32_t characters(std::string_view text) {
  return static_cast<std::int32_t>(utf8CharacterCount(text));
}

}  // namespace

std::vector<CommonUtils::rich_setting> CommonUtils::richSettings(std::string_view text,
                                                                 const Regex& opening,
                                                                 std::string_view openingPrefix,
                                                                 std::string_view closingTag,
                                                                 bool& matched) {
  std::vector<rich_setting> settings;
  // Found tags are cut from this copy so that the next search from its start meets a new one; text
  // stays whole for the closing-tag search.
  std::string work(text);
  std::int32_t offset = 0;
  for (int n = 0; n < kMaxRichTags; ++n) {
    const auto m = opening.find(work);
    if (!m) break;
    rich_setting s;
    s.settingParam = std::string(m->group(1).value_or(""));
    // The length is added up because the match can run on past the tag: the patterns of
    // trim_rich_string end in "(.+)". For "<size=20>" it is 6 + 2 + 1 = 9, the last 1 being the
    // ">".
    s.pLength = characters(openingPrefix) + characters(s.settingParam) + 1;
    const std::int32_t at = characters(std::string_view(work).substr(0, m->position()));
    s.pIdx = offset + at;
    // Cut pLength characters at the match (the tag is ASCII up to its parameter).
    std::size_t end = m->position();
    // Each round takes one lead byte and then its UTF-8 continuation bytes, so the cut never
    // splits a character.
    for (std::int32_t k = 0; k < s.pLength && end < work.size(); ++k) {
      ++end;
      while (end < work.size() && (static_cast<unsigned char>(work[end]) & 0xC0) == 0x80) ++end;
    }
    work.erase(m->position(), end - m->position());
    offset += s.pLength + at;
    settings.push_back(std::move(s));
  }

  // A closing position is the character index just past the tag: in "<size=20>ab</size>" it is 9 +
  // 2 + 7 = 18. It is therefore above 0, which leaves 0 free to mean unmatched.
  std::vector<std::int32_t> closings;
  if (!closingTag.empty()) {
    for (std::size_t at = text.find(closingTag);
         at != std::string::npos && closings.size() < kMaxRichTags;
         at = text.find(closingTag, at + closingTag.size()))
      closings.push_back(characters(text.substr(0, at + closingTag.size())));
  }

  matched = true;
  for (std::int32_t close : closings) {
    bool found = false;
    // Searching from the last recorded opening tag pairs a closing tag with the innermost one
    // still open, as nesting requires. Opening tags left without a partner do not clear matched.
    for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
      if (it->sIdx <= 0 && it->pIdx < close) {
        it->sIdx = close;
        found = true;
        break;
      }
    }
    if (!found) matched = false;
  }
  // Sorting waits until the pairing is done, because the pairing relies on the order in which the
  // tags were found.
  std::stable_sort(settings.begin(), settings.end(),
                   [](const rich_setting& a, const rich_setting& b) { return a.pIdx < b.pIdx; });
  return settings;
}

namespace {
std::string trimRich(std::string_view text, const Regex& pattern, std::string_view openingPrefix,
                     std::string_view closingTag) {
  bool matched = false;
  const auto settings =
      CommonUtils::richSettings(text, pattern, openingPrefix, closingTag, matched);
  std::string out(text);
  if (!matched) return out;
  // One call removes a tag wherever it occurs, so for a repeated parameter the later rounds find
  // nothing left.
  for (const CommonUtils::rich_setting& s : settings)
    eraseAll(out, std::string(openingPrefix) + s.settingParam + ">");
  eraseAll(out, closingTag);
  return out;
}
}  // namespace

engine::Result<std::string> CommonUtils::_trim_rich_string(std::string_view text,
                                                           std::string_view pattern,
                                                           std::string_view openingPrefix,
                                                           std::string_view closingTag) {
  // The pattern comes from the caller, so a compile error is returned as a failure naming this
  // function.
  auto compiled = Regex::compile(pattern, {});
  if (!compiled)
    return engine::Result<std::string>::failure("CommonUtils._trim_rich_string: " +
                                                compiled.error());
  return trimRich(text, compiled.value(), openingPrefix, closingTag);
}

std::string CommonUtils::trim_rich_string(std::string_view text) {
  // Both patterns are compiled once, on the first call, and demand some text after the tag.
  static const Regex size("<size=(\\d+)>(.+)");
  static const Regex color("<color=(#[a-f0-9]{6}|#[a-f0-9]{4})>(.+)");
  // The colour pass works on the result of the size pass and each judges only its own tags. So
  // "<size=20>a</size></color>" becomes "a</color>": the size tags pair up, the stray colour tag
  // does not.
  return trimRich(trimRich(text, size, "<size=", "</size>"), color, "<color=", "</color>");
}

}  // namespace morvane
