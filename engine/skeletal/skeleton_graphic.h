#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/skeletal/animation_state.h"
#include "engine/skeletal/skeleton.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/ui/graphic.h"

namespace morvane::engine::skeletal {

// A component that hears the key-frame events of the skeletal animations on its scene object
// (a script relay, for instance): each event's name and key-frame number, as it happens.
class KeyFrameEventReceiver {
 public:
  virtual ~KeyFrameEventReceiver() = default;
  virtual void onKeyFrameEvent(std::string_view name, int frame) = 0;
};

// A UI graphic that shows an animated skeleton: every frame its animation state advances by the
// frame's time and the bones are posed; its mesh is the posed slots' attachment images (one
// textured quad each, in slot order) from the skeleton's atlas, tinted by slot and graphic colour.
// The skeleton's origin is the element's pivot.
class SkeletonGraphic : public Graphic {
 public:
  using BoneListener = std::function<void(Skeleton&)>;

  SkeletonGraphic() : Graphic(FrameHooks::Update) {}
  std::string typeName() const override { return "SkeletonGraphic"; }

  // A fresh skeleton and animation state for the data (null shows nothing); the state's
  // listeners stay, its tracks go.
  void setSkeletonData(std::shared_ptr<SkeletonData> data);
  const std::shared_ptr<SkeletonData>& skeletonData() const { return data_; }
  Skeleton* skeleton() const { return skeleton_.get(); }
  AnimationState* animationState() const { return state_.get(); }

  // Multiplies the frame time for this graphic (the state's own scale and each entry's apply
  // too); frozen graphics neither advance nor pose.
  float timeScale = 1;
  bool freeze = false;
  // What a template starts on track 0 once the graphic is made.
  std::string startingAnimation;
  bool startingLoop = true;

  // After the animations set the bones' local values (scripts may change them here), after the
  // world transforms were computed, and after everything (world transforms computed again when
  // the world callback is set, so its changes of local values show).
  BoneListener onUpdateLocal, onUpdateWorld, onUpdateComplete;

  // Advances by deltaTime seconds and poses; what each frame does.
  void update(float deltaTime);
  // Poses the skeleton at the current track times without advancing.
  void pose();

  const Texture* mainTexture() const override;

  // A copy under parent (a root when null): a new scene object with this one's name, transform,
  // rectangle and graphic settings, sharing the skeleton data, with an animation state of its
  // own playing what this one plays, from where it is. Callbacks are not copied.
  SkeletonGraphic& instantiate(SceneObject* parent) const;

 protected:
  void onUpdate() override;
  void populateMesh(VertexHelper& vh) const override;

 private:
  struct Busy;
  void relayKeyFrame(const EventKey& event);
  std::shared_ptr<SkeletonData> data_;
  std::unique_ptr<Skeleton> skeleton_;
  std::unique_ptr<AnimationState> state_;
  // Replaced from a callback while an update or pose runs on them; dropped when it ends.
  int busy_ = 0;
  std::vector<std::unique_ptr<AnimationState>> retiredStates_;
  std::vector<std::unique_ptr<Skeleton>> retiredSkeletons_;
};

}  // namespace morvane::engine::skeletal
