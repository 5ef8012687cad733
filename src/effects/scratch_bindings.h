#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The scratch card, scratcher, colour ray, way path, key-frame relay and Bézier points, as global
// classes under their own names.
void bindScratchClasses(luabind::Interpreter& lua);

}  // namespace morvane
