#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/math.h"
#include "engine/result.h"
#include "engine/tracked.h"

namespace morvane::engine {
class Sprite;
}

namespace morvane::engine::skeletal {

// A bone of the setup pose: its parent (-1 for a root) and its transform relative to it
// (rotation in degrees, counter-clockwise).
struct BoneData {
  std::string name;
  int parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

// An image a slot can show: a rectangle of the skeleton's atlas placed in its bone's space.
struct AttachmentData {
  std::string name;
  std::string image;  // the sprite asset it was read from
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  Vec4 uv;  // (uMin, vMin, uMax, vMax) in the atlas
};

// A drawing place on a bone: slots draw in the order listed, each its current attachment.
struct SlotData {
  std::string name;
  int bone = 0;
  std::string attachment;  // shown in the setup pose; empty shows nothing
  Color color;
  std::vector<AttachmentData> attachments;
  const AttachmentData* findAttachment(std::string_view name) const;
};

// Keys of one timeline, ascending in time; values hold 1 (rotate), 2 (translate, scale) or
// 4 (colour) numbers.
struct CurveKey {
  float time = 0;
  float value[4] = {};
};
struct BoneTimeline {
  enum class Kind { Rotate, Translate, Scale };
  int bone = 0;
  Kind kind = Kind::Rotate;
  std::vector<CurveKey> keys;
};
struct AttachmentKey {
  float time = 0;
  std::string name;  // empty hides the slot
};
struct SlotTimeline {
  int slot = 0;
  std::vector<AttachmentKey> attachments;
  std::vector<CurveKey> colors;
};
// A named event at a time of its animation; `frame` is its key-frame number.
struct EventKey {
  float time = 0;
  std::string name;
  int frame = 0;
  float floatValue = 0;
  std::string stringValue;
};

// Tracked: scripts hold animations they looked up.
struct Animation : Tracked {
  std::string name;
  float duration = 0;
  std::vector<BoneTimeline> bones;
  std::vector<SlotTimeline> slots;
  std::vector<EventKey> events;  // ascending in time
};

// Key-frame numbers of events that do not give one: the time at this rate, rounded.
inline constexpr float kKeyFramesPerSecond = 30;

// A skeleton as a content asset describes it, with its attachment images packed into one atlas
// texture. Shared by every graphic that shows it; never changed once read.
//
// The asset is JSON:
//   {"bones": [{"name": "root"}, {"name": "head", "parent": "root", "y": 10, "rotation": 0,
//               "scale": [1, 1]}],
//    "slots": [{"name": "face", "bone": "head", "attachment": "smile", "color": [1, 1, 1, 1],
//               "attachments": {"smile": {"image": "emoji_smile", "width": 40, "height": 40,
//                                         "x": 0, "y": 0, "rotation": 0, "scale": [1, 1]}}}],
//    "animations": {"laugh": {"duration": 1,
//        "bones": {"head": {"rotate": [[0, 0], [0.5, 15], [1, 0]],
//                           "translate": [[0, 0, 0], [1, 0, 4]], "scale": [[0, 1, 1]]}},
//        "slots": {"face": {"attachment": [[0, "smile"], [0.5, "grin"]],
//                           "color": [[0, 1, 1, 1, 1]]}},
//        "events": [{"time": 0.5, "name": "OnKeyFrame", "frame": 15}]}}}
// Bones come after their parents. Width and height default to the image's size.
class SkeletonData : public Tracked, public std::enable_shared_from_this<SkeletonData> {
 public:
  // A sprite by asset name (from the skeleton's bundle and its dependencies), or null.
  using ImageLookup = std::function<std::shared_ptr<Sprite>(std::string_view name)>;

  // `where` names the asset in errors, which also say what and which value is wrong.
  static Result<std::shared_ptr<SkeletonData>> parse(std::string_view json, std::string_view where,
                                                     const ImageLookup& images);

  const std::string& name() const { return name_; }
  const std::vector<BoneData>& bones() const { return bones_; }
  const std::vector<SlotData>& slots() const { return slots_; }
  const std::vector<std::unique_ptr<Animation>>& animations() const { return animations_; }
  const Animation* findAnimation(std::string_view name) const;
  int findBone(std::string_view name) const;  // -1 when missing
  int findSlot(std::string_view name) const;
  std::vector<std::string> animationNames() const;
  // Every attachment image, packed; null when the skeleton has no attachment.
  const std::shared_ptr<Texture>& atlas() const { return atlas_; }

 private:
  std::string name_;
  std::vector<BoneData> bones_;
  std::vector<SlotData> slots_;
  std::vector<std::unique_ptr<Animation>> animations_;
  std::shared_ptr<Texture> atlas_;
};

}  // namespace morvane::engine::skeletal
