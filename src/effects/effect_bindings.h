#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Every UI effect class scripts see (masks, outlines and lines, masked images and focus, rich
// text, the effects' text fields, the scratch card and paths). Bound after the engine's classes
// (the vectors, images and texts they take).
void bindEffectClasses(luabind::Interpreter& lua);

}  // namespace morvane
