/*
 * Turns shared setup data and keyed animation values into posed bones and slots. A pose is built
 * in order: setToSetupPose resets the local values, applyAnimation overwrites those the animation
 * has keys for, and updateWorldTransform combines the locals into world transforms. applyAnimation
 * leaves the world transforms alone, so they lag behind the locals until updateWorldTransform runs
 * again.
 */
#include "engine/skeletal/skeleton.h"

#include <cmath>
#include <numbers>

namespace morvane::engine::skeletal {

namespace {
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// The index of the last key at or before `time` (0 when time is before every key).
template <class Key>
std::size_t keyAt(const std::vector<Key>& keys, float time) {
  std::size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].time <= time) ++i;
  return i;
}

// The curve's value at `time`, linear between keys.
void curveValue(const std::vector<CurveKey>& keys, float time, std::size_t count, float* out) {
  const std::size_t i = keyAt(keys, time);
  const CurveKey& a = keys[i];
  // Holds the first value up to the first key and the last value from the last key on. Past this
  // test a.time < time < b.time, so the divisor below is above zero even where two keys share a
  // time.
  if (time <= a.time || i + 1 == keys.size()) {
    for (std::size_t c = 0; c < count; ++c) out[c] = a.value[c];
    return;
  }
  const CurveKey& b = keys[i + 1];
  // Rotate keys of 0 at 0 s and 15 at 0.5 s give t = 0.5 at 0.25 s, and so a value of 7.5.
  const float t = (time - a.time) / (b.time - a.time);
  for (std::size_t c = 0; c < count; ++c) out[c] = lerp(a.value[c], b.value[c], t);
}
}  // namespace

void Bone::setToSetupPose() {
  x = data_->x;
  y = data_->y;
  rotation = data_->rotation;
  scaleX = data_->scaleX;
  scaleY = data_->scaleY;
}

Affine2D Bone::localTransform() const {
  const float r = rotation / kDegrees;
  const float cs = std::cos(r), sn = std::sin(r);
  return {cs * scaleX, sn * scaleX, -sn * scaleY, cs * scaleY, x, y};
}

float Bone::worldRotation() const {
  // The angle of the transformed x axis, so it lies within -180 to 180: a root bone with rotation
  // 270 reads -90.
  return std::atan2(world_.b, world_.a) * kDegrees;
}

Skeleton::Skeleton(std::shared_ptr<SkeletonData> data) : data_(std::move(data)) {
  // Bones and slots point into the data's own lists, which data_ keeps alive.
  for (const BoneData& b : data_->bones()) bones_.push_back(std::make_unique<Bone>(b));
  for (const SlotData& s : data_->slots()) slots_.push_back({&s, nullptr, s.color});
  setToSetupPose();
  updateWorldTransform();
}

Bone* Skeleton::findBone(std::string_view name) const {
  for (const auto& b : bones_)
    if (b->name() == name) return b.get();
  return nullptr;
}

Slot* Skeleton::findSlot(std::string_view name) {
  for (Slot& s : slots_)
    if (s.data->name == name) return &s;
  return nullptr;
}

void Skeleton::setToSetupPose() {
  for (auto& b : bones_) b->setToSetupPose();
  for (Slot& s : slots_) {
    s.attachment =
        s.data->attachment.empty() ? nullptr : s.data->findAttachment(s.data->attachment);
    s.color = s.data->color;
  }
}

void Skeleton::updateWorldTransform() {
  // Parents come before their children in the data, so one pass suffices.
  for (auto& b : bones_) {
    const int parent = b->data().parent;
    b->world_ = parent < 0 ? b->localTransform()
                           : bones_[static_cast<std::size_t>(parent)]->world_ * b->localTransform();
  }
}

void applyAnimation(const Animation& animation, float time, Skeleton& skeleton) {
  for (const BoneTimeline& t : animation.bones) {
    if (t.keys.empty()) continue;
    Bone& bone = *skeleton.bones()[static_cast<std::size_t>(t.bone)];
    // Values build on the setup pose, not the current one, so a second animation keying the same
    // property replaces the first one's result instead of adding to it.
    const BoneData& setup = bone.data();
    float v[2] = {};
    switch (t.kind) {
      case BoneTimeline::Kind::Rotate:
        curveValue(t.keys, time, 1, v);
        bone.rotation = setup.rotation + v[0];
        break;
      case BoneTimeline::Kind::Translate:
        curveValue(t.keys, time, 2, v);
        bone.x = setup.x + v[0];
        bone.y = setup.y + v[1];
        break;
      case BoneTimeline::Kind::Scale:
        curveValue(t.keys, time, 2, v);
        bone.scaleX = setup.scaleX * v[0];
        bone.scaleY = setup.scaleY * v[1];
        break;
    }
  }
  for (const SlotTimeline& t : animation.slots) {
    Slot& slot = skeleton.slots()[static_cast<std::size_t>(t.slot)];
    if (!t.attachments.empty()) {
      // keyAt also returns 0 when no key has been reached yet, hence the time test that follows.
      const AttachmentKey& k = t.attachments[keyAt(t.attachments, time)];
      // Before the first key the setup attachment shows.
      if (time >= k.time)
        slot.attachment = k.name.empty() ? nullptr : slot.data->findAttachment(k.name);
    }
    if (!t.colors.empty()) {
      float c[4];
      curveValue(t.colors, time, 4, c);
      slot.color = {c[0], c[1], c[2], c[3]};
    }
  }
}

}  // namespace morvane::engine::skeletal
