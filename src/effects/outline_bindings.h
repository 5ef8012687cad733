#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// UITextureOutline, GraphicOutline and CornerLine under their own names (after the engine's
// component, camera and value classes).
void bindOutlineClasses(luabind::Interpreter& lua);

}  // namespace morvane
