#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// "Morvane.GameManager", "Morvane.LuaHelper".GetGameManager and the services' classes; after the
// host classes are bound and before any script runs.
void bindGameManagerClasses(luabind::Interpreter& lua);

}  // namespace morvane
