#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The effect helpers scripts call, as global classes under their own names. Bound after the Lua
// manager's classes (the vectors they take).
void bindEffectClasses(luabind::Interpreter& lua);

}  // namespace morvane
