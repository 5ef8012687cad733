#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Binds every host class the scripts see, in one pass, before any script runs.
void bindHostClasses(luabind::Interpreter& lua);

// The engine classes under the global table "Engine".
void bindEngineClasses(luabind::Interpreter& lua);

// The engine's UI, pointer input, audio and tween classes under "Engine" (called by
// bindEngineClasses).
void bindEngineUiClasses(luabind::Interpreter& lua);

}  // namespace morvane
