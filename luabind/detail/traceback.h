#pragma once

#include <string>
#include <string_view>

namespace morvane::luabind::detail {

struct FailureText {
  std::string message;
  std::string traceback;
};

// The message and the one traceback of a Lua error whose value reads `text`, given `taken`, the
// traceback taken where the error surfaced. A host error that crossed back into Lua carries the
// traceback of the Lua call that failed inside it after its message: those frames run deeper, so
// it is kept, followed by the frames of `taken` it does not already end with.
FailureText describeFailure(std::string_view text, std::string_view taken);

}  // namespace morvane::luabind::detail
