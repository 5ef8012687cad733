#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The skeletal-animation classes under the global table "Skeletal" (skeleton data, animation
// state, track entries, bones and the SkeletonGraphic component). Needs Engine.Graphic bound.
void bindSkeletalClasses(luabind::Interpreter& lua);

}  // namespace morvane
