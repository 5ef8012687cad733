/*
 * Splits an error text at an embedded traceback header and joins that inner traceback with the
 * outer one, comparing both as lists of frame lines so that shared frames appear once.
 */
#include "luabind/detail/traceback.h"

#include <algorithm>
#include <vector>

namespace morvane::luabind::detail {
namespace {

constexpr std::string_view kHeader = "stack traceback:";

// The frame lines after the header.
std::vector<std::string_view> framesOf(std::string_view traceback) {
  // The frames are views into the caller's text and live only as long as it does; text without the
  // header gives an empty list.
  std::vector<std::string_view> frames;
  if (!traceback.starts_with(kHeader)) return frames;
  traceback.remove_prefix(kHeader.size());
  while (!traceback.empty()) {
    if (traceback.front() == '\n') traceback.remove_prefix(1);
    const auto end = std::min(traceback.find('\n'), traceback.size());
    frames.push_back(traceback.substr(0, end));
    traceback.remove_prefix(end);
  }
  return frames;
}

}  // namespace

FailureText describeFailure(std::string_view text, std::string_view taken) {
  const auto at = text.find("\n" + std::string(kHeader) + "\n");
  if (at == std::string_view::npos) return {std::string(text), std::string(taken)};
  FailureText failure{std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
  const auto inner = framesOf(failure.traceback);
  const auto outer = framesOf(taken);
  // The longest run of frames the inner traceback ends with and the outer one starts with.
  std::size_t shared = std::min(inner.size(), outer.size());
  // Inner frames a, b, c and outer frames b, c, d share 2, so only d is appended.
  while (shared > 0 &&
         !std::equal(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(shared),
                     inner.end() - static_cast<std::ptrdiff_t>(shared)))
    --shared;
  // inner views failure.traceback, which appending may reallocate, so inner must not be read from
  // here on.
  for (std::size_t i = shared; i < outer.size(); ++i)
    failure.traceback.append("\n").append(outer[i]);
  return failure;
}

}  // namespace morvane::luabind::detail
