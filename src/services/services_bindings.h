#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The outside services' classes the scripts see: the sign-in bridge.
void bindServiceClasses(luabind::Interpreter& lua);

}  // namespace morvane
