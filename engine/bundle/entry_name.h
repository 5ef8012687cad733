#pragma once

#include <string_view>

namespace morvane::engine {

// True when an archive entry name stays inside its archive's folder: relative, '/'-separated,
// no "..", "." or empty parts, no backslash, drive letter or control character. A trailing '/'
// (a folder entry) is allowed. Names failing this are refused, never resolved.
bool isSafeEntryName(std::string_view name);

}  // namespace morvane::engine
