#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The host's UI components (scroll views, recycling lists), as global classes under their own
// names. Bound after the Lua manager's classes, whose Engine.Component they derive from.
void bindUiComponentClasses(luabind::Interpreter& lua);

}  // namespace morvane
