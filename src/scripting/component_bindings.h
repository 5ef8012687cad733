#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Binds the Lua-driven components and the UI child helpers.
void bindComponentClasses(luabind::Interpreter& lua);

}  // namespace morvane
