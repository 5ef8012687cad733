#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The stencil mask components (UIEffectBatch, UIEffectMask, MaskStencil, UIEffectWeak) as
// global classes under their own names. Bound after the engine's UI classes (their bases).
void bindMaskClasses(luabind::Interpreter& lua);

}  // namespace morvane
