#pragma once

#include <functional>
#include <string>

#include "src/scripting/callback_kinds.h"

namespace morvane::luabind {
class Interpreter;
}
namespace morvane::engine::skeletal {
class Skeleton;
class TrackEntry;
}  // namespace morvane::engine::skeletal

namespace morvane {

// The skeletal callback kinds scripts hand over (stored until replaced or their holder goes):
// a track callback gets the entry; an event callback the entry, the event's name, key-frame
// number, number and text; a bone callback the skeleton. Named in callback_kinds.h.
using SkeletalTrackCallback = kinds::SkeletalTrackCallback;
using SkeletalEventCallback = kinds::SkeletalEventCallback;
using SkeletalBoneCallback = kinds::SkeletalBoneCallback;

// The skeletal-animation classes under the global table "Skeletal" (skeleton data, animation
// state, track entries, bones and the SkeletonGraphic component). Needs Engine.Graphic bound.
void bindSkeletalClasses(luabind::Interpreter& lua);

}  // namespace morvane
