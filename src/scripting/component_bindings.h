#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Binds the Lua-driven components, the UI child helpers and the panel, sound and timer
// managers.
void bindComponentClasses(luabind::Interpreter& lua);

}  // namespace morvane
