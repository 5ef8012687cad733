#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The log writer and its ZIP helpers, the Util toolbox and digests, the byte buffer, the seeded
// generator, custom numerics, loose value parsing and the deferred actions.
void bindUtilClasses(luabind::Interpreter& lua);

}  // namespace morvane
