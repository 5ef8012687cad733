#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace morvane::engine {

// How deeply arrays and objects may nest in any JSON the host or the content build reads. The
// JSON library copies, compares and writes values recursively, and so do the readers of
// templates: without a bound a crafted file overflows the stack. Real content stays far below.
inline constexpr int kJsonDepthLimit = 256;

// Parses one whole JSON text. `where` names the file (or archive entry) in the error: "WHERE:
// not valid JSON: ..." or "WHERE: JSON nested deeper than N levels of arrays and objects". A
// text nested too deeply is refused as soon as the parser reaches the level past the limit.
Result<nlohmann::json> parseJson(std::string_view text, std::string_view where,
                                 int depthLimit = kJsonDepthLimit);
// The error of a text nested past the limit, for readers that parse JSON their own way.
std::string jsonTooDeepError(std::string_view where, int depthLimit = kJsonDepthLimit);
// The same, keeping the keys of every object in the order of the text.
Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, std::string_view where,
                                                int depthLimit = kJsonDepthLimit);

}  // namespace morvane::engine
