#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// "Morvane.GameManager" and "Morvane.LuaHelper".GetGameManager; after the host classes are bound
// and before any script runs.
void bindGameManagerClasses(luabind::Interpreter& lua);

}  // namespace morvane
