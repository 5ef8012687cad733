#pragma once

#include "engine/result.h"
#include "tools/pack/pack_source.h"

namespace morvane::tools {

// Checks every template of the source's asset bundles against the keys of scene objects and the
// engine's component types with their fields: unknown types, keys and fields (with the nearest
// known name), values of the wrong kind or length, missing required keys, and sprites that
// neither the template's bundle nor a bundle it depends on holds. The failure lists every
// problem, one a line, in file order: "bundles/ui/Card.json:4:28:
// children[0].components[0].fields.color: must be a list of 3 or 4 numbers (got 2)". A template
// that is not JSON gives the line and column of the syntax error.
engine::Status checkTemplates(const PackSource& source);

// Reads every skeleton asset as the engine does, with the images of its bundle and the bundles
// it depends on: bad data fails with the file, what is wrong and which value, one a line.
engine::Status checkSkeletons(const PackSource& source);

}  // namespace morvane::tools
