#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::tools {

// Compiles a Lua script without running it. Returns the compiler's message ("lua/Main.lua:3:
// '=' expected near 'x'"), or nothing when the script compiles. chunkName names the file.
std::optional<std::string> checkLuaSyntax(std::string_view source, const std::string& chunkName);

}  // namespace morvane::tools
