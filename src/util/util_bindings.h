#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The seeded generator, custom numerics, loose value parsing and the deferred actions.
void bindUtilClasses(luabind::Interpreter& lua);

}  // namespace morvane
