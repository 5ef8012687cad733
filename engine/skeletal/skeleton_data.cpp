/*
 * Reads a skeleton's JSON text into a checked SkeletonData, or into an error that names the first
 * bad value. Bones are read first, then slots, then animations, because the later parts refer to
 * the earlier ones by name and are stored with indices. While slots are read, AtlasBuilder assigns
 * their images places in one texture. Texture coordinates and the texture itself follow at the
 * end, when the atlas has its final size.
 */
#include "engine/skeletal/skeleton_data.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/json_document.h"
#include "engine/template/template_fields.h"
#include "engine/ui/sprite.h"

namespace morvane::engine::skeletal {

namespace {
using SkelJson = nlohmann::ordered_json;  // keys in the order of the text

std::string quotedName(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The first problem found while reading; every check returns false once there is one.
struct Problem {
  // Empty means no problem so far. fail keeps the first message and drops later ones, and its
  // false result lets a check be written as "condition || fail(...)" or "return fail(...)".
  std::string message;
  bool fail(std::string what) {
    if (message.empty()) message = std::move(what);
    return false;
  }

  // A misspelt optional key would otherwise go unnoticed and leave its default in place, so an
  // unlisted key is an error.
  bool knownKeys(const SkelJson& object, const std::vector<std::string>& known,
                 const std::string& at) {
    for (const auto& [key, value] : object.items())
      if (std::find(known.begin(), known.end(), key) == known.end())
        return fail(at + ": unknown key " + quotedName(key) + didYouMean(key, known));
    return true;
  }

  bool object(const SkelJson& value, const std::string& at) {
    return value.is_object() || fail(at + ": must be a JSON object");
  }

  // An absent key succeeds and leaves `out` untouched, so the value the caller put there
  // beforehand is the default. Callers that need the key test for it themselves.
  bool number(const SkelJson& object, const char* key, float& out, const std::string& at) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number())
      return fail(at + ": " + quotedName(key) + " must be a number (got " + it->dump() + ")");
    out = it->get<float>();
    // Tested after the conversion to float, since a number such as 1e39 fits a double but not a
    // float.
    return std::isfinite(out) || fail(at + ": " + quotedName(key) + " must be a finite number");
  }

  // An absent key fails when required and otherwise leaves `out` as it was. An empty text passes
  // even when required, so callers that need a non-empty one check that themselves.
  bool text(const SkelJson& object, const char* key, std::string& out, const std::string& at,
            bool required) {
    auto it = object.find(key);
    if (it == object.end()) return !required || fail(at + ": " + quotedName(key) + " is required");
    if (!it->is_string())
      return fail(at + ": " + quotedName(key) + " must be a text (got " + it->dump() + ")");
    out = it->get<std::string>();
    return true;
  }

  // The list must have exactly `count` entries, and `out` must have room for them. On failure
  // `out` may be partly written.
  bool numbers(const SkelJson& value, float* out, std::size_t count, const std::string& at) {
    if (!value.is_array() || value.size() != count)
      return fail(at + ": must be a list of " + std::to_string(count) + " numbers (got " +
                  value.dump() + ")");
    for (std::size_t i = 0; i < count; ++i) {
      if (!value[i].is_number())
        return fail(at + ": must be a list of numbers (got " + value.dump() + ")");
      out[i] = value[i].get<float>();
    }
    return true;
  }

  // A key's time: a number from 0 to the duration, not before the previous key.
  bool keyTime(const SkelJson& key, float duration, float& previous, const std::string& at) {
    if (!key.is_array() || key.empty() || !key[0].is_number())
      return fail(at + ": each key must be a list starting with its time (got " + key.dump() + ")");
    const float t = key[0].get<float>();
    // Written as !(t >= 0) so that a NaN would be refused too.
    if (!(t >= 0) || t > duration)
      return fail(at + ": key time " + key[0].dump() + " is outside the animation (0 to " +
                  SkelJson(duration).dump() + ")");
    // Equal times are allowed and make a jump: with rotate keys [0.5, 10] and [0.5, 20] the curve
    // runs up to 10 and is 20 from 0.5 on, because keyAt picks the later of the two.
    if (t < previous)
      return fail(at + ": key time " + key[0].dump() + " comes before the key before it");
    // Serves as the lower limit for the next key and also hands this key's time back to the
    // caller, which copies it from `previous`.
    previous = t;
    return true;
  }

  // `values` must not exceed the four numbers a CurveKey holds; the callers pass 1, 2 or 4. A
  // translate key [1, 0, 4] has size 3: time 1, then x 0 and y 4. Unused values stay 0.
  bool curve(const SkelJson& keys, std::size_t values, float duration, const std::string& at,
             std::vector<CurveKey>& out) {
    if (!keys.is_array()) return fail(at + ": must be a list of keys");
    float previous = 0;
    for (const SkelJson& key : keys) {
      if (!keyTime(key, duration, previous, at)) return false;
      if (key.size() != values + 1)
        return fail(at + ": a key holds its time and " + std::to_string(values) +
                    " number(s) (got " + key.dump() + ")");
      CurveKey k;
      k.time = previous;
      for (std::size_t i = 0; i < values; ++i) {
        if (!key[i + 1].is_number())
          return fail(at + ": key values must be numbers (got " + key.dump() + ")");
        k.value[i] = key[i + 1].get<float>();
      }
      out.push_back(k);
    }
    return true;
  }
};

// Packs every attachment image into one texture, rows of images with a one-pixel border that
// repeats each image's edge (so sampling at an image's edge does not blend in its neighbour).
class AtlasBuilder {
 public:
  // The image's place, packing it the first time it is seen.
  Rect add(const std::shared_ptr<Sprite>& sprite) {
    // Images are told apart by sprite name, so attachments that share an image share one place in
    // the atlas.
    if (auto known = placed_.find(sprite->name()); known != placed_.end()) return known->second;
    const Rect src = sprite->rect();
    const int w = static_cast<int>(src.width), h = static_cast<int>(src.height);
    // Starts a new row below the tallest image of this one. With the cursor at 900, an image 200
    // wide needs 202 and would reach 1102, past 1024, so it moves down. The cursorX_ > 0 test lets
    // an image wider than a row take an empty row to itself rather than leave a blank one above
    // it.
    if (cursorX_ + w + 2 > kRowWidth && cursorX_ > 0) {
      cursorY_ += rowHeight_;
      cursorX_ = 0;
      rowHeight_ = 0;
    }
    // The place covers the image without its border, so it begins one pixel in from the cell's
    // left and top edges. The cell itself is two pixels larger both ways.
    const Rect place{static_cast<float>(cursorX_ + 1), static_cast<float>(cursorY_ + 1),
                     static_cast<float>(w), static_cast<float>(h)};
    images_.push_back({sprite, place});
    cursorX_ += w + 2;
    rowHeight_ = std::max(rowHeight_, h + 2);
    // Tracks the widest row, so a small atlas is narrower than kRowWidth and one with an oversized
    // image is wider.
    width_ = std::max(width_, cursorX_);
    placed_.emplace(sprite->name(), place);
    return place;
  }
  int width() const { return width_; }
  // The open row's height is not yet part of cursorY_, so it is added here. The result can grow
  // with each add, which is why texture coordinates wait until reading is over.
  int height() const { return cursorY_ + rowHeight_; }

  std::shared_ptr<Texture> build() const {
    if (images_.empty()) return nullptr;
    auto atlas = std::make_shared<Texture>(width(), height());
    for (const auto& [sprite, place] : images_) {
      const Texture& from = *sprite->texture();
      const Rect src = sprite->rect();
      const int w = static_cast<int>(place.width), h = static_cast<int>(place.height);
      // Runs one pixel past the image on each side to fill the border. The clamp maps those
      // positions back to the nearest edge pixel: for an image 4 wide, x = -1 reads column 0 and x
      // = 4 reads column 3.
      for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x) {
          const int sx = static_cast<int>(src.x) + std::clamp(x, 0, w - 1);
          const int sy = static_cast<int>(src.y) + std::clamp(y, 0, h - 1);
          atlas->setPixel(static_cast<int>(place.x) + x, static_cast<int>(place.y) + y,
                          from.getPixel(sx, sy));
        }
    }
    return atlas;
  }

 private:
  static constexpr int kRowWidth = 1024;
  struct Placed {
    std::shared_ptr<Sprite> sprite;
    Rect place;
  };
  // Holds the sprites so that their textures are still there when build copies the pixels.
  std::vector<Placed> images_;
  std::map<std::string, Rect, std::less<>> placed_;
  int cursorX_ = 0, cursorY_ = 0, rowHeight_ = 0, width_ = 0;
};

}  // namespace

// The result points into `attachments`, so it is valid only while that vector is neither changed
// nor moved from.
const AttachmentData* SlotData::findAttachment(std::string_view wanted) const {
  for (const AttachmentData& a : attachments)
    if (a.name == wanted) return &a;
  return nullptr;
}

// Animations are held by pointer, so the address returned stays the same however the list grows
// and can be kept as long as the skeleton data lives.
const Animation* SkeletonData::findAnimation(std::string_view wanted) const {
  for (const auto& a : animations_)
    if (a->name == wanted) return a.get();
  return nullptr;
}

// parse also calls this on a half-filled list, where it finds just the bones read so far. The
// parent check relies on that.
int SkeletonData::findBone(std::string_view wanted) const {
  for (std::size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].name == wanted) return static_cast<int>(i);
  return -1;
}

int SkeletonData::findSlot(std::string_view wanted) const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].name == wanted) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> SkeletonData::animationNames() const {
  std::vector<std::string> names;
  for (const auto& a : animations_) names.push_back(a->name);
  return names;
}

Result<std::shared_ptr<SkeletonData>> SkeletonData::parse(std::string_view json,
                                                          std::string_view where,
                                                          const ImageLookup& images) {
  using R = Result<std::shared_ptr<SkeletonData>>;
  auto parsed = parseOrderedJson(json, where);
  if (!parsed) return R::failure(parsed.error());
  // Filled in step by step, but returned only after all checks pass; on a failure this half-read
  // object is dropped.
  auto data = std::make_shared<SkeletonData>();
  data->name_ = std::string(where);
  const std::string at(where);
  Problem p;
  AtlasBuilder atlas;
  // Attachments get their atlas place once the atlas' size is known, in reading order.
  std::vector<Rect> places;
  const SkelJson& root = parsed.value();

  // Bones, each after its parent.
  auto readBones = [&]() -> bool {
    auto bones = root.find("bones");
    if (bones == root.end() || !bones->is_array() || bones->empty())
      return p.fail(at + ": \"bones\" must be a list of at least one bone");
    for (const SkelJson& b : *bones) {
      // Errors use the position in the list until the name is known, and the quoted name from then
      // on.
      const std::string bAt = at + ": bone " + std::to_string(data->bones_.size());
      BoneData bone;
      if (!p.object(b, bAt) || !p.text(b, "name", bone.name, bAt, true)) return false;
      if (bone.name.empty()) return p.fail(bAt + ": \"name\" must not be empty");
      const std::string named = at + ": bone " + quotedName(bone.name);
      if (!p.knownKeys(b, {"name", "parent", "x", "y", "rotation", "scale"}, named)) return false;
      if (data->findBone(bone.name) >= 0) return p.fail(named + " is listed twice");
      std::string parent;
      if (!p.text(b, "parent", parent, named, false)) return false;
      // Without the key the bone stays a root, with parent -1. With it, the name must match a bone
      // already in the list, so a bone that names itself or a later one is refused. This keeps
      // each parent's index below its child's, which Skeleton::updateWorldTransform needs to do
      // its work in one pass.
      if (b.contains("parent")) {
        bone.parent = data->findBone(parent);
        if (bone.parent < 0)
          return p.fail(named + ": parent " + quotedName(parent) +
                        " is not a bone listed before it");
      }
      if (!p.number(b, "x", bone.x, named) || !p.number(b, "y", bone.y, named) ||
          !p.number(b, "rotation", bone.rotation, named))
        return false;
      if (auto sc = b.find("scale"); sc != b.end()) {
        float scale[2];
        if (!p.numbers(*sc, scale, 2, named + ": \"scale\"")) return false;
        bone.scaleX = scale[0];
        bone.scaleY = scale[1];
      }
      data->bones_.push_back(std::move(bone));
    }
    return true;
  };

  auto readAttachment = [&](const std::string& name, const SkelJson& a, const std::string& aAt,
                            SlotData& slot) -> bool {
    AttachmentData attachment;
    attachment.name = name;
    if (!p.object(a, aAt) ||
        !p.knownKeys(a, {"image", "x", "y", "rotation", "scale", "width", "height"}, aAt) ||
        !p.text(a, "image", attachment.image, aAt, true))
      return false;
    // With no lookup function given, an attachment's image counts as missing and fails below.
    auto sprite = images ? images(attachment.image) : nullptr;
    if (!sprite || !sprite->texture())
      return p.fail(aAt + ": image " + quotedName(attachment.image) +
                    " is not a sprite of the skeleton's bundle");
    // The image's size is set first because number leaves an absent key's value alone. An image of
    // 64 x 32 with just "width": 40 ends up 40 x 32; the atlas still stores it at 64 x 32.
    attachment.width = sprite->rect().width;
    attachment.height = sprite->rect().height;
    if (!p.number(a, "x", attachment.x, aAt) || !p.number(a, "y", attachment.y, aAt) ||
        !p.number(a, "rotation", attachment.rotation, aAt) ||
        !p.number(a, "width", attachment.width, aAt) ||
        !p.number(a, "height", attachment.height, aAt))
      return false;
    if (auto sc = a.find("scale"); sc != a.end()) {
      float scale[2];
      if (!p.numbers(*sc, scale, 2, aAt + ": \"scale\"")) return false;
      attachment.scaleX = scale[0];
      attachment.scaleY = scale[1];
    }
    if (attachment.width <= 0 || attachment.height <= 0)
      return p.fail(aAt + ": width and height must be above 0 (got " +
                    SkelJson(attachment.width).dump() + " x " + SkelJson(attachment.height).dump() +
                    ")");
    // One place is recorded per attachment, even when add returns a place it gave before. The
    // final loop in parse pairs places with attachments purely by order, so these two pushes must
    // stay together, after the last check that can fail.
    places.push_back(atlas.add(sprite));
    slot.attachments.push_back(std::move(attachment));
    return true;
  };

  // Slots and their attachment images.
  auto readSlots = [&]() -> bool {
    auto slots = root.find("slots");
    // Slots are optional: a skeleton of bones alone is valid and gets no atlas.
    if (slots == root.end()) return true;
    if (!slots->is_array()) return p.fail(at + ": \"slots\" must be a list of slots");
    for (const SkelJson& s : *slots) {
      const std::string sAt = at + ": slot " + std::to_string(data->slots_.size());
      SlotData slot;
      if (!p.object(s, sAt) || !p.text(s, "name", slot.name, sAt, true)) return false;
      const std::string named = at + ": slot " + quotedName(slot.name);
      if (!p.knownKeys(s, {"name", "bone", "attachment", "color", "attachments"}, named))
        return false;
      if (data->findSlot(slot.name) >= 0) return p.fail(named + " is listed twice");
      std::string bone;
      if (!p.text(s, "bone", bone, named, true)) return false;
      slot.bone = data->findBone(bone);
      if (slot.bone < 0) return p.fail(named + ": bone " + quotedName(bone) + " is not a bone");
      if (auto c = s.find("color"); c != s.end()) {
        float rgba[4];
        if (!p.numbers(*c, rgba, 4, named + ": \"color\"")) return false;
        slot.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
      }
      // Read before the "attachment" key, whose name is looked up among these.
      if (auto list = s.find("attachments"); list != s.end()) {
        if (!p.object(*list, named + ": \"attachments\"")) return false;
        for (const auto& [name, a] : list->items())
          if (!readAttachment(name, a, named + ": attachment " + quotedName(name), slot))
            return false;
      }
      if (!p.text(s, "attachment", slot.attachment, named, false)) return false;
      // An empty or absent name is accepted and shows nothing in the setup pose.
      if (!slot.attachment.empty() && !slot.findAttachment(slot.attachment))
        return p.fail(named + ": attachment " + quotedName(slot.attachment) +
                      " is not one of the slot's attachments");
      data->slots_.push_back(std::move(slot));
    }
    return true;
  };

  auto readBoneTimelines = [&](const SkelJson& bones, Animation& animation,
                               const std::string& aAt) -> bool {
    if (!p.object(bones, aAt + ": \"bones\"")) return false;
    for (const auto& [boneName, timelines] : bones.items()) {
      const std::string tAt = aAt + ": bone " + quotedName(boneName);
      // Names are resolved here, so the timeline stores an index and applyAnimation needs no
      // search. It uses that index without a range check, which makes this lookup the guard.
      const int bone = data->findBone(boneName);
      if (bone < 0) return p.fail(tAt + " is not a bone of the skeleton");
      if (!p.object(timelines, tAt) ||
          !p.knownKeys(timelines, {"rotate", "translate", "scale"}, tAt))
        return false;
      for (const auto& [kind, keys] : timelines.items()) {
        BoneTimeline t;
        t.bone = bone;
        // knownKeys has already refused other names, so what is left for the last branch is
        // "scale".
        t.kind = kind == "rotate"      ? BoneTimeline::Kind::Rotate
                 : kind == "translate" ? BoneTimeline::Kind::Translate
                                       : BoneTimeline::Kind::Scale;
        // Rotate keys carry one number, translate and scale keys two. The animation's duration has
        // to be set by now, as key times are checked against it.
        if (!p.curve(keys, t.kind == BoneTimeline::Kind::Rotate ? 1 : 2, animation.duration,
                     tAt + ": " + quotedName(kind), t.keys))
          return false;
        animation.bones.push_back(std::move(t));
      }
    }
    return true;
  };

  auto readSlotTimelines = [&](const SkelJson& slots, Animation& animation,
                               const std::string& aAt) -> bool {
    if (!p.object(slots, aAt + ": \"slots\"")) return false;
    for (const auto& [slotName, timelines] : slots.items()) {
      const std::string tAt = aAt + ": slot " + quotedName(slotName);
      const int slot = data->findSlot(slotName);
      if (slot < 0) return p.fail(tAt + " is not a slot of the skeleton");
      if (!p.object(timelines, tAt) || !p.knownKeys(timelines, {"attachment", "color"}, tAt))
        return false;
      // One timeline holds both the attachment and the colour keys of a slot; a list that is
      // absent stays empty, and applyAnimation skips it.
      SlotTimeline t;
      t.slot = slot;
      if (auto keys = timelines.find("attachment"); keys != timelines.end()) {
        const std::string kAt = tAt + ": \"attachment\"";
        if (!keys->is_array()) return p.fail(kAt + ": must be a list of keys");
        float previous = 0;
        for (const SkelJson& key : *keys) {
          if (!p.keyTime(key, animation.duration, previous, kAt)) return false;
          if (key.size() != 2 || !(key[1].is_string() || key[1].is_null()))
            return p.fail(kAt + ": a key holds its time and an attachment name or null (got " +
                          key.dump() + ")");
          AttachmentKey k;
          k.time = previous;
          // A null leaves the name empty, the same as writing "", and both hide the slot from that
          // time on.
          if (key[1].is_string()) k.name = key[1].get<std::string>();
          if (!k.name.empty() &&
              !data->slots_[static_cast<std::size_t>(slot)].findAttachment(k.name))
            return p.fail(kAt + ": attachment " + quotedName(k.name) +
                          " is not one of the slot's attachments");
          t.attachments.push_back(std::move(k));
        }
      }
      if (auto keys = timelines.find("color"); keys != timelines.end())
        if (!p.curve(*keys, 4, animation.duration, tAt + ": \"color\"", t.colors)) return false;
      animation.slots.push_back(std::move(t));
    }
    return true;
  };

  auto readEvents = [&](const SkelJson& events, Animation& animation,
                        const std::string& aAt) -> bool {
    // Events may share a time but must not go back in time. The order of the list is kept, so
    // events at the same time stay as written.
    if (!events.is_array()) return p.fail(aAt + ": \"events\" must be a list of events");
    float previous = 0;
    for (const SkelJson& e : events) {
      const std::string eAt = aAt + ": event " + std::to_string(animation.events.size());
      EventKey k;
      if (!p.object(e, eAt) || !p.knownKeys(e, {"time", "name", "frame", "float", "string"}, eAt) ||
          !p.text(e, "name", k.name, eAt, true))
        return false;
      // Asked for separately because number accepts an absent key, which would quietly put the
      // event at 0.
      if (!e.contains("time")) return p.fail(eAt + ": \"time\" is required");
      if (!p.number(e, "time", k.time, eAt)) return false;
      if (k.time < 0 || k.time > animation.duration)
        return p.fail(eAt + ": time " + e["time"].dump() + " is outside the animation (0 to " +
                      SkelJson(animation.duration).dump() + ")");
      if (k.time < previous) return p.fail(eAt + ": events must be listed in time order");
      previous = k.time;
      if (auto f = e.find("frame"); f != e.end()) {
        if (!f->is_number_integer()) return p.fail(eAt + ": \"frame\" must be a whole number");
        k.frame = f->get<int>();
      } else {
        // Rounds to the nearest frame, halves upward: 0.5 s gives frame 15, and 0.25 s gives 7.5
        // and so frame 8.
        k.frame = static_cast<int>(std::lround(k.time * kKeyFramesPerSecond));
      }
      if (!p.number(e, "float", k.floatValue, eAt) ||
          !p.text(e, "string", k.stringValue, eAt, false))
        return false;
      animation.events.push_back(std::move(k));
    }
    return true;
  };

  auto readAnimations = [&]() -> bool {
    auto animations = root.find("animations");
    if (animations == root.end()) return true;
    if (!p.object(*animations, at + ": \"animations\"")) return false;
    for (const auto& [name, a] : animations->items()) {
      const std::string aAt = at + ": animation " + quotedName(name);
      if (!p.object(a, aAt) || !p.knownKeys(a, {"duration", "bones", "slots", "events"}, aAt))
        return false;
      auto animation = std::make_unique<Animation>();
      animation->name = name;
      // The duration comes before the timelines and events because their times are checked against
      // it. Zero is allowed and leaves 0 as the one valid key time.
      if (!a.contains("duration")) return p.fail(aAt + ": \"duration\" is required");
      if (!p.number(a, "duration", animation->duration, aAt)) return false;
      if (animation->duration < 0)
        return p.fail(aAt + ": duration must not be negative (got " + a["duration"].dump() + ")");
      if (auto bones = a.find("bones");
          bones != a.end() && !readBoneTimelines(*bones, *animation, aAt))
        return false;
      if (auto slots = a.find("slots");
          slots != a.end() && !readSlotTimelines(*slots, *animation, aAt))
        return false;
      if (auto events = a.find("events");
          events != a.end() && !readEvents(*events, *animation, aAt))
        return false;
      data->animations_.push_back(std::move(animation));
    }
    return true;
  };

  // The || chain stops at the first failure, so a reader runs only if those before it succeeded
  // and can count on their lists being complete. By the time this branch is taken, the message is
  // set.
  if (!p.object(root, at) || !p.knownKeys(root, {"bones", "slots", "animations"}, at) ||
      !readBones() || !readSlots() || !readAnimations())
    return R::failure(p.message);
  // Every attachment's place in the atlas, in the order they were read.
  const float aw = static_cast<float>(std::max(1, atlas.width()));
  const float ah = static_cast<float>(std::max(1, atlas.height()));
  std::size_t next = 0;
  for (SlotData& slot : data->slots_)
    for (AttachmentData& a : slot.attachments) {
      // Must visit slots and attachments in the order readSlots added them, or images would be
      // swapped. A single 40 x 40 image makes a 42 x 42 atlas with its place at (1, 1), so its
      // coordinates run from 1/42 to 41/42 and leave the border out.
      const Rect r = places[next++];
      a.uv = {r.x / aw, r.y / ah, r.xMax() / aw, r.yMax() / ah};
    }
  // Pixels are copied last, so a skeleton that fails a check costs no texture.
  data->atlas_ = atlas.build();
  return data;
}

}  // namespace morvane::engine::skeletal
