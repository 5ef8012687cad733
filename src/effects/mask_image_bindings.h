#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// MaskImage and FocusMask under their own names (after the engine's classes).
void bindMaskImageClasses(luabind::Interpreter& lua);

}  // namespace morvane
