/*
 * Turns a request target into a file inside one folder, and a Range header into an offset and
 * length. The constructor fixes the folder's canonical path and mount prefix; resolve() cuts,
 * decodes and checks a target against them before it asks the file system. answerRange() keeps no
 * state and needs only the file's size.
 */
#include "tools/serve/content_tree.h"

#include "engine/web/web_form.h"

#include <algorithm>
#include <charconv>

namespace morvane::tools {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /srv/out2 does not count as lying in /srv/out, as it would in
// a text prefix test.
bool within(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// The text must be digits to its end: empty text, "12x", a sign or a value beyond 64 bits gives
// none.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ContentTree::ContentTree(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ec;
  canonical_ = fs::weakly_canonical(folder_, ec);
  if (ec) canonical_ = fs::absolute(folder_, ec);
  mount_ = fs::is_directory(folder_ / "res", ec) ? "/" : "/res/";
}

std::optional<fs::path> ContentTree::resolve(std::string_view target) const {
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with(mount_)) return std::nullopt;
  // Decoding comes before the split, so encoded dots and slashes meet the segment checks in their
  // plain form.
  auto decoded = engine::unescapeUrlComponent(target.substr(mount_.size()));
  if (!decoded) return std::nullopt;
  fs::path relative;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    relative /= std::string(segment);
  }
  if (relative.empty()) return std::nullopt;
  std::error_code ec;
  // canonical() follows links and fails for a missing file, so the containment test sees where the
  // path really ends.
  const fs::path file = fs::canonical(canonical_ / relative, ec);
  if (ec || !within(file, canonical_) || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

RangeAnswer answerRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  const std::string_view range = header.substr(kUnit.size());
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos || range.find(',') != std::string_view::npos) return {};
  const std::string_view firstText = range.substr(0, dash);
  const std::string_view lastText = range.substr(dash + 1);
  const auto first = number(firstText);
  const auto last = number(lastText);
  if ((!firstText.empty() && !first) || (!lastText.empty() && !last) || (!first && !last)) {
    return {};
  }
  if (!first) {  // the last n bytes
    const std::uint64_t tail = last.value_or(0);
    if (tail == 0 || size == 0) return {RangeAnswer::Kind::Unsatisfiable, {}};
    // A tail longer than the file is cut to it: "bytes=-500" of 200 bytes gives offset 0, length
    // 200.
    const std::uint64_t length = std::min(tail, size);
    return {RangeAnswer::Kind::Part, {size - length, length}};
  }
  const std::uint64_t from = first.value_or(0);
  if (last && *last < from) return {};
  if (from >= size) return {RangeAnswer::Kind::Unsatisfiable, {}};
  // Both ends are inclusive: "bytes=900-2000" of 1000 bytes ends at 999, giving offset 900 and
  // length 100. Size 0 has returned above, so size - 1 cannot wrap.
  const std::uint64_t to = last ? std::min(*last, size - 1) : size - 1;
  return {RangeAnswer::Kind::Part, {from, to - from + 1}};
}

}  // namespace morvane::tools
