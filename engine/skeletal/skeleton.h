#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/tracked.h"
#include "engine/ui/affine2d.h"

namespace morvane::engine::skeletal {

// A bone as posed now: its local values (the setup pose plus what the animations set, which
// scripts may change from a bone callback) and its world transform, in the skeleton's space.
class Bone : public Tracked {
 public:
  explicit Bone(const BoneData& data) : data_(&data) { setToSetupPose(); }
  const BoneData& data() const { return *data_; }
  const std::string& name() const { return data_->name; }
  void setToSetupPose();

  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  // Set by Skeleton::updateWorldTransform.
  const Affine2D& world() const { return world_; }
  Vec2 worldPosition() const { return {world_.tx, world_.ty}; }
  float worldRotation() const;  // degrees
  Affine2D localTransform() const;

 private:
  friend class Skeleton;
  const BoneData* data_;
  Affine2D world_;
};

// A slot as posed now: the attachment it shows (null: nothing) and its colour.
struct Slot {
  const SlotData* data = nullptr;
  const AttachmentData* attachment = nullptr;
  Color color;
};

// The posable instance of a skeleton's data: bones and slots.
class Skeleton : public Tracked {
 public:
  explicit Skeleton(std::shared_ptr<SkeletonData> data);
  const std::shared_ptr<SkeletonData>& data() const { return data_; }

  std::vector<std::unique_ptr<Bone>>& bones() { return bones_; }
  const std::vector<std::unique_ptr<Bone>>& bones() const { return bones_; }
  std::vector<Slot>& slots() { return slots_; }
  const std::vector<Slot>& slots() const { return slots_; }
  Bone* findBone(std::string_view name) const;
  Slot* findSlot(std::string_view name);

  void setToSetupPose();
  // World transforms from the local values, parents first.
  void updateWorldTransform();

 private:
  std::shared_ptr<SkeletonData> data_;
  std::vector<std::unique_ptr<Bone>> bones_;
  std::vector<Slot> slots_;
};

// Poses the skeleton with an animation at a time: bones keyed by it take setup + keyed value
// (rotate and translate add, scale multiplies), slots take keyed attachments and colours.
// Values between keys are linear; before the first key the first value holds, after the last
// the last one; attachment keys hold until the next key.
void applyAnimation(const Animation& animation, float time, Skeleton& skeleton);

}  // namespace morvane::engine::skeletal
