#pragma once

#include <functional>
#include <string>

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
// number, number and text; a bone callback the skeleton.
using SkeletalTrackCallback = std::function<void(engine::skeletal::TrackEntry*)>;
using SkeletalEventCallback =
    std::function<void(engine::skeletal::TrackEntry*, std::string, int, float, std::string)>;
using SkeletalBoneCallback = std::function<void(engine::skeletal::Skeleton*)>;

// The skeletal-animation classes under the global table "Skeletal" (skeleton data, animation
// state, track entries, bones and the SkeletonGraphic component). Needs Engine.Graphic bound.
void bindSkeletalClasses(luabind::Interpreter& lua);

}  // namespace morvane
