#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The log writer and its ZIP helpers.
void bindDiagnosticsClasses(luabind::Interpreter& lua);

}  // namespace morvane
