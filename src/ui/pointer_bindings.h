#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The pointer-input components (click pointers, press, long press, automatic press, gesture,
// press scale and offset, script hit test) and LuaBehaviour's click-pointer wiring
// (AddClickP, SpAddClickP). Bound after the UI list components, whose WrapScroll they take.
void bindPointerComponentClasses(luabind::Interpreter& lua);

}  // namespace morvane
