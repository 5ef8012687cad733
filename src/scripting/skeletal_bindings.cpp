/*
 * Registers the skeletal-animation engine types with a Lua interpreter, so that scripts can find
 * animations, pose bones, play and queue tracks, and run functions during a graphic's update. A
 * script usually starts from a SkeletonGraphic, which leads to its Skeleton and AnimationState,
 * and from there to bones and track entries. Script callbacks pass through small adapters that
 * turn the engine's references into the pointers and plain values a script function takes. The
 * adapted callbacks are stored on the engine objects themselves; the binding code keeps no state
 * of its own.
 */
#include "src/scripting/skeletal_bindings.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene_object.h"
#include "engine/skeletal/animation_state.h"
#include "engine/skeletal/skeleton.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/ui/graphic.h"
#include "luabind/luabind.h"
#include "src/scripting/callback_kinds.h"

namespace morvane {

namespace {
using luabind::Class;
using luabind::defaults;
namespace sk = engine::skeletal;

using EntryFunction = SkeletalTrackCallback;
using EventFunction = SkeletalEventCallback;

// Adapts a script callback to the engine's listener type, passing the entry by address. An empty
// callback gives an empty listener, not a lambda around nothing: the getters in trackCallbacks
// convert the listener to bool, and a wrapping lambda would make them answer true with nothing to
// call.
sk::TrackEntry::Listener entryListener(EntryFunction fn) {
  if (!fn) return {};
  return [fn = std::move(fn)](sk::TrackEntry& e) { fn(&e); };
}
// Works as entryListener does, but spreads the key-frame event into separate arguments, so scripts
// get plain values and EventKey needs no class of its own here. The order of the arguments must
// stay in step with SkeletalEventCallback and with the doc text of onEvent.
sk::TrackEntry::EventListener eventListener(EventFunction fn) {
  if (!fn) return {};
  return [fn = std::move(fn)](sk::TrackEntry& e, const sk::EventKey& k) {
    fn(&e, k.name, k.frame, k.floatValue, k.stringValue);
  };
}

// The six callback properties of a track entry and of an animation state, write-only in
// effect (reading gives whether one is set).
template <class T>
void trackCallbacks(Class<T>& c, const char* owner) {
  // A std::string is needed because the doc texts are built with +, which cannot join a literal to
  // a const char*. With owner "the entry", the first text begins "Function(entry) when the entry
  // starts".
  const std::string each = owner;
  // T must have listener members with these six names, assignable from the adapters' results. Five
  // setters go through entryListener; onEvent alone goes through eventListener because its
  // callback takes more arguments. Setting an empty callback clears the member, and the property
  // then reads false.
  c.property(
       "onStart", [](T& t) { return static_cast<bool>(t.onStart); },
       [](T& t, EntryFunction fn) { t.onStart = entryListener(std::move(fn)); })
      .doc("Function(entry) when " + each + " starts (read: whether one is set)")
      .property(
          "onInterrupt", [](T& t) { return static_cast<bool>(t.onInterrupt); },
          [](T& t, EntryFunction fn) { t.onInterrupt = entryListener(std::move(fn)); })
      .doc("Function(entry) when " + each + " is replaced by another")
      .property(
          "onEnd", [](T& t) { return static_cast<bool>(t.onEnd); },
          [](T& t, EntryFunction fn) { t.onEnd = entryListener(std::move(fn)); })
      .doc("Function(entry) when " + each + " stops playing")
      .property(
          "onComplete", [](T& t) { return static_cast<bool>(t.onComplete); },
          [](T& t, EntryFunction fn) { t.onComplete = entryListener(std::move(fn)); })
      .doc("Function(entry) each time " + each + " plays its animation through")
      .property(
          "onDispose", [](T& t) { return static_cast<bool>(t.onDispose); },
          [](T& t, EntryFunction fn) { t.onDispose = entryListener(std::move(fn)); })
      .doc("Function(entry) when " + each + " is dropped (its handle goes stale after)")
      .property(
          "onEvent", [](T& t) { return static_cast<bool>(t.onEvent); },
          [](T& t, EventFunction fn) { t.onEvent = eventListener(std::move(fn)); })
      .doc("Function(entry, name, frame, number, text) at each key-frame event of " + each);
}

void bindSkeletonData(luabind::Interpreter& lua) {
  Class<sk::Animation>(lua, "Skeletal.Animation")
      .property("name", [](sk::Animation& a) { return a.name; })
      .doc("The animation's name")
      .property("duration", [](sk::Animation& a) { return a.duration; })
      .doc("Its length in seconds");
  Class<sk::SkeletonData>(lua, "Skeletal.SkeletonData")
      .property("name", [](sk::SkeletonData& d) { return d.name(); })
      .doc("Where the skeleton was read from (bundle and asset)")
      .property("animationNames", [](sk::SkeletonData& d) { return d.animationNames(); })
      .doc("The names of its animations, in the asset's order")
      .method("FindAnimation",
              [](sk::SkeletonData& d, const std::string& name) {
                // The lookup yields a pointer to const, while the class is bound as plain
                // sk::Animation, hence the cast. The members bound on Animation above only read
                // it; a setter added there would change skeleton data that several graphics may
                // share.
                return const_cast<sk::Animation*>(d.findAnimation(name));
              })
      .doc("The animation of that name, or nil");
}

// Local values are bound as fields, so a script's write lands directly in the bone's member
// without any setter running. World values have getters only: scripts steer them through the local
// values and UpdateWorldTransform.
void bindSkeleton(luabind::Interpreter& lua) {
  Class<sk::Bone>(lua, "Skeletal.Bone")
      .property("name", [](sk::Bone& b) { return b.name(); })
      .doc("The bone's name")
      .field("x", &sk::Bone::x)
      .doc("Local x, relative to the parent bone")
      .field("y", &sk::Bone::y)
      .doc("Local y")
      .field("rotation", &sk::Bone::rotation)
      .doc("Local rotation in degrees, counter-clockwise")
      .field("scaleX", &sk::Bone::scaleX)
      .doc("Local scale along x")
      .field("scaleY", &sk::Bone::scaleY)
      .doc("Local scale along y")
      .property("worldX", [](sk::Bone& b) { return b.worldPosition().x; })
      .doc("Position in the skeleton's space (origin at the graphic's pivot)")
      .property("worldY", [](sk::Bone& b) { return b.worldPosition().y; })
      .doc("Position in the skeleton's space, y")
      .property("worldRotation", [](sk::Bone& b) { return b.worldRotation(); })
      .doc("Rotation in the skeleton's space, degrees")
      .method("SetToSetupPose", &sk::Bone::setToSetupPose)
      .doc("Puts the local values back to the setup pose");
  // The skeleton data is handed out as a raw pointer taken from its owning pointer, so the
  // script's handle is no owner through this getter. The skeletonData setter in
  // bindSkeletonGraphic regains ownership when such a pointer is assigned to a graphic.
  Class<sk::Skeleton>(lua, "Skeletal.Skeleton")
      .property("data", [](sk::Skeleton& s) { return s.data().get(); })
      .doc("The skeleton data it poses")
      .method("FindBone", [](sk::Skeleton& s, const std::string& name) { return s.findBone(name); })
      .doc("The bone of that name, or nil")
      .method("SetToSetupPose", &sk::Skeleton::setToSetupPose)
      .doc("Puts every bone and slot back to the setup pose")
      .method("UpdateWorldTransform", &sk::Skeleton::updateWorldTransform)
      .doc("Computes the world transforms from the local values");
}

void bindAnimationState(luabind::Interpreter& lua) {
  // The class builder is kept in a named variable because trackCallbacks takes it by non-const
  // reference, which a temporary could not bind to. The same holds for the animation state below;
  // both then receive the same six callback properties.
  auto entry = Class<sk::TrackEntry>(lua, "Skeletal.TrackEntry");
  entry
      .property("animation",
                [](sk::TrackEntry& e) { return const_cast<sk::Animation*>(&e.animation()); })
      .doc("The animation it plays")
      .property("animationName", [](sk::TrackEntry& e) { return e.animationName(); })
      .doc("The name of the animation it plays")
      .property("duration", [](sk::TrackEntry& e) { return e.animationDuration(); })
      .doc("The animation's length in seconds")
      .property("trackIndex", [](sk::TrackEntry& e) { return e.trackIndex(); })
      .doc("The track it is on")
      .field("loop", &sk::TrackEntry::loop)
      .doc("Whether it starts again at its end")
      .field("timeScale", &sk::TrackEntry::timeScale)
      .doc("Multiplies the time it advances by")
      .field("trackTime", &sk::TrackEntry::trackTime)
      .doc("Seconds played (negative while it waits for its delay)")
      .field("delay", &sk::TrackEntry::delay)
      .doc("For a queued entry: the track time of the entry before it at which it starts")
      .property("animationTime", &sk::TrackEntry::animationTime)
      .doc("The time in the animation that poses the skeleton")
      .property("isComplete", &sk::TrackEntry::isComplete)
      .doc("Whether it has played its animation through once")
      .property("next", &sk::TrackEntry::next)
      .doc("The entry queued after it, or nil");
  trackCallbacks(entry, "the entry");

  auto state = Class<sk::AnimationState>(lua, "Skeletal.AnimationState");
  state
      .method("SetAnimation", [](sk::AnimationState& s, int track, const std::string& name,
                                 bool loop) { return s.setAnimation(track, name, loop); })
      .doc(
          "Plays the named animation on the track now, replacing what it played; nil (and a "
          "warning) when the skeleton has no such animation")
      .method(
          "AddAnimation",
          [](sk::AnimationState& s, int track, const std::string& name, bool loop, float delay) {
            // The default covers the last parameter, so a script that leaves out delay passes 0.
            // That falls under the "else" case of the doc text: the new entry starts once the one
            // before it has run its duration.
            return s.addAnimation(track, name, loop, delay);
          },
          defaults(0.0f))
      .doc(
          "Queues the animation after the track's last entry: delay > 0 seconds into it, else its "
          "duration plus delay")
      .method("ClearTrack", &sk::AnimationState::clearTrack)
      .doc("Ends the track's entry and drops its queue")
      .method("ClearTracks", &sk::AnimationState::clearTracks)
      .doc("Ends every track")
      .method("GetCurrent", &sk::AnimationState::current)
      .doc("The entry playing on the track, or nil")
      .property("trackCount", &sk::AnimationState::trackCount)
      .doc("How many tracks have been used")
      .field("timeScale", &sk::AnimationState::timeScale)
      .doc("Multiplies the time every track advances by");
  trackCallbacks(state, "any entry");
}

void bindSkeletonGraphic(luabind::Interpreter& lua) {
  using G = sk::SkeletonGraphic;
  using BoneFunction = SkeletalBoneCallback;
  // The bone counterpart of entryListener, with the same rule that an empty callback gives an
  // empty listener. The setters below capture this lambda by value, since they stay registered
  // after this function returns and a reference to the local would dangle.
  auto boneListener = [](BoneFunction fn) -> G::BoneListener {
    if (!fn) return {};
    return [fn = std::move(fn)](sk::Skeleton& s) { fn(&s); };
  };
  Class<G>(lua, "Skeletal.SkeletonGraphic")
      .base<engine::Graphic>()
      .property(
          "skeletonData", [](G& g) { return g.skeletonData(); },
          [](G& g, sk::SkeletonData* data) {
            // Scripts hold a raw pointer but the graphic wants shared ownership. shared_from_this
            // joins the ownership that already exists; building a new shared pointer from the raw
            // one would create a second owner group and free the data twice. The data must
            // therefore already be held by a shared pointer. A null pointer takes the other branch
            // and leaves the graphic without data.
            g.setSkeletonData(data ? data->shared_from_this() : nullptr);
          })
      .doc("The skeleton it shows (assign another graphic's to show the same)")
      .property("skeleton", &G::skeleton)
      .doc("The posed skeleton (bones), or nil without data")
      .property("animationState", &G::animationState)
      .doc("Its tracks of animations, or nil without data")
      .field("timeScale", &G::timeScale)
      .doc("Multiplies the frame time it advances by")
      .field("freeze", &G::freeze)
      .doc("While true it neither advances nor poses")
      .property(
          "onUpdateLocal", [](G& g) { return static_cast<bool>(g.onUpdateLocal); },
          [boneListener](G& g, BoneFunction fn) { g.onUpdateLocal = boneListener(std::move(fn)); })
      .doc("Function(skeleton) after the animations set the bones' local values")
      .property(
          "onUpdateWorld", [](G& g) { return static_cast<bool>(g.onUpdateWorld); },
          [boneListener](G& g, BoneFunction fn) { g.onUpdateWorld = boneListener(std::move(fn)); })
      .doc("Function(skeleton) after the world transforms (computed again after it)")
      .property(
          "onUpdateComplete", [](G& g) { return static_cast<bool>(g.onUpdateComplete); },
          [boneListener](G& g, BoneFunction fn) {
            g.onUpdateComplete = boneListener(std::move(fn));
          })
      .doc("Function(skeleton) once the pose of the frame is done")
      .method("Update", &G::update)
      .doc("Advances by the seconds given and poses, as each frame does")
      .method("Instantiate",
              [](G& g, engine::SceneObject* parent) { return &g.instantiate(parent); })
      .doc(
          "A copy on a new scene object under parent (nil: a root) with its own animation "
          "state, playing what this plays");
}
}  // namespace

// The graphic is bound last: its accessors hand out the skeleton data, skeleton and animation
// state whose classes the earlier calls register.
void bindSkeletalClasses(luabind::Interpreter& lua) {
  bindSkeletonData(lua);
  bindSkeleton(lua);
  bindAnimationState(lua);
  bindSkeletonGraphic(lua);
}

}  // namespace morvane
