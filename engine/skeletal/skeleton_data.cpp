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
using Json = nlohmann::ordered_json;

// Thrown inside the reader only; parse turns it into a failed result.
struct BadSkeleton {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) {
  throw BadSkeleton{message};
}

std::string inQuotes(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

void checkKeys(const Json& object, const std::vector<std::string>& known, const std::string& at) {
  for (const auto& [key, value] : object.items())
    if (std::find(known.begin(), known.end(), key) == known.end())
      fail(at + ": unknown key " + inQuotes(key) + didYouMean(key, known));
}

const Json& objectAt(const Json& value, const std::string& at) {
  if (!value.is_object()) fail(at + ": must be a JSON object");
  return value;
}

float number(const Json& object, const char* key, float fallback, const std::string& at) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_number())
    fail(at + ": " + inQuotes(key) + " must be a number (got " + it->dump() + ")");
  const float v = it->get<float>();
  if (!std::isfinite(v)) fail(at + ": " + inQuotes(key) + " must be a finite number");
  return v;
}

std::string text(const Json& object, const char* key, const std::string& at, bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) fail(at + ": " + inQuotes(key) + " is required");
    return {};
  }
  if (!it->is_string())
    fail(at + ": " + inQuotes(key) + " must be a text (got " + it->dump() + ")");
  return it->get<std::string>();
}

void numbersInto(const Json& value, float* out, std::size_t count, const std::string& at) {
  if (!value.is_array() || value.size() != count)
    fail(at + ": must be a list of " + std::to_string(count) + " numbers (got " + value.dump() +
         ")");
  for (std::size_t i = 0; i < count; ++i) {
    if (!value[i].is_number()) fail(at + ": must be a list of numbers (got " + value.dump() + ")");
    out[i] = value[i].get<float>();
  }
}

// A key's time: a number from 0 to the duration, not before the previous key.
float keyTime(const Json& key, float duration, float previous, const std::string& at) {
  if (!key.is_array() || key.empty() || !key[0].is_number())
    fail(at + ": each key must be a list starting with its time (got " + key.dump() + ")");
  const float t = key[0].get<float>();
  if (!(t >= 0) || t > duration)
    fail(at + ": key time " + key[0].dump() + " is outside the animation (0 to " +
         Json(duration).dump() + ")");
  if (t < previous) fail(at + ": key time " + key[0].dump() + " comes before the key before it");
  return t;
}

std::vector<CurveKey> curve(const Json& keys, std::size_t values, float duration,
                            const std::string& at) {
  if (!keys.is_array()) fail(at + ": must be a list of keys");
  std::vector<CurveKey> out;
  float previous = 0;
  for (const Json& key : keys) {
    CurveKey k;
    k.time = previous = keyTime(key, duration, previous, at);
    if (key.size() != values + 1)
      fail(at + ": a key holds its time and " + std::to_string(values) + " number(s) (got " +
           key.dump() + ")");
    for (std::size_t i = 0; i < values; ++i) {
      if (!key[i + 1].is_number())
        fail(at + ": key values must be numbers (got " + key.dump() + ")");
      k.value[i] = key[i + 1].get<float>();
    }
    out.push_back(k);
  }
  return out;
}

// Packs every attachment image into one texture, rows of images with a one-pixel border that
// repeats each image's edge (so sampling at an image's edge does not blend in its neighbour).
class AtlasBuilder {
 public:
  // The image's place, packing it the first time it is seen.
  Rect add(const std::shared_ptr<Sprite>& sprite) {
    if (auto known = placed_.find(sprite->name()); known != placed_.end()) return known->second;
    const Rect src = sprite->rect();
    const int w = static_cast<int>(src.width), h = static_cast<int>(src.height);
    if (cursorX_ + w + 2 > kRowWidth && cursorX_ > 0) {
      cursorY_ += rowHeight_;
      cursorX_ = 0;
      rowHeight_ = 0;
    }
    const Rect place{static_cast<float>(cursorX_ + 1), static_cast<float>(cursorY_ + 1),
                     static_cast<float>(w), static_cast<float>(h)};
    images_.push_back({sprite, place});
    cursorX_ += w + 2;
    rowHeight_ = std::max(rowHeight_, h + 2);
    width_ = std::max(width_, cursorX_);
    placed_.emplace(sprite->name(), place);
    return place;
  }
  int width() const { return width_; }
  int height() const { return cursorY_ + rowHeight_; }

  std::shared_ptr<Texture> build() const {
    if (images_.empty()) return nullptr;
    auto atlas = std::make_shared<Texture>(width(), height());
    for (const auto& [sprite, place] : images_) {
      const Texture& from = *sprite->texture();
      const Rect src = sprite->rect();
      const int w = static_cast<int>(place.width), h = static_cast<int>(place.height);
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
  std::vector<Placed> images_;
  std::map<std::string, Rect, std::less<>> placed_;
  int cursorX_ = 0, cursorY_ = 0, rowHeight_ = 0, width_ = 0;
};

struct Reader {
  std::string where;
  const SkeletonData::ImageLookup& images;
  AtlasBuilder atlas;
  // Attachments are given their atlas place once the atlas' size is known.
  std::vector<std::pair<AttachmentData*, Rect>> places;
};
}  // namespace

const AttachmentData* SlotData::findAttachment(std::string_view wanted) const {
  for (const AttachmentData& a : attachments)
    if (a.name == wanted) return &a;
  return nullptr;
}

const Animation* SkeletonData::findAnimation(std::string_view wanted) const {
  for (const auto& a : animations_)
    if (a->name == wanted) return a.get();
  return nullptr;
}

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
  auto data = std::make_shared<SkeletonData>();
  data->name_ = std::string(where);
  Reader reader{std::string(where), images, {}, {}};
  const std::string& at = reader.where;
  try {
    const Json& root = objectAt(parsed.value(), at);
    checkKeys(root, {"bones", "slots", "animations"}, at);
    // Bones, each after its parent.
    auto bones = root.find("bones");
    if (bones == root.end() || !bones->is_array() || bones->empty())
      fail(at + ": \"bones\" must be a list of at least one bone");
    for (const Json& b : *bones) {
      const std::string bAt = at + ": bone " + std::to_string(data->bones_.size());
      objectAt(b, bAt);
      BoneData bone;
      bone.name = text(b, "name", bAt, true);
      const std::string named = at + ": bone " + inQuotes(bone.name);
      checkKeys(b, {"name", "parent", "x", "y", "rotation", "scale"}, named);
      if (bone.name.empty()) fail(bAt + ": \"name\" must not be empty");
      if (data->findBone(bone.name) >= 0) fail(named + " is listed twice");
      if (b.contains("parent")) {
        const std::string parent = text(b, "parent", named, true);
        bone.parent = data->findBone(parent);
        if (bone.parent < 0)
          fail(named + ": parent " + inQuotes(parent) + " is not a bone listed before it");
      }
      bone.x = number(b, "x", 0, named);
      bone.y = number(b, "y", 0, named);
      bone.rotation = number(b, "rotation", 0, named);
      if (auto s = b.find("scale"); s != b.end()) {
        float scale[2];
        numbersInto(*s, scale, 2, named + ": \"scale\"");
        bone.scaleX = scale[0];
        bone.scaleY = scale[1];
      }
      data->bones_.push_back(std::move(bone));
    }
    // Slots and their attachment images.
    if (auto slots = root.find("slots"); slots != root.end()) {
      if (!slots->is_array()) fail(at + ": \"slots\" must be a list of slots");
      for (const Json& s : *slots) {
        const std::string sAt = at + ": slot " + std::to_string(data->slots_.size());
        objectAt(s, sAt);
        SlotData slot;
        slot.name = text(s, "name", sAt, true);
        const std::string named = at + ": slot " + inQuotes(slot.name);
        checkKeys(s, {"name", "bone", "attachment", "color", "attachments"}, named);
        if (data->findSlot(slot.name) >= 0) fail(named + " is listed twice");
        const std::string bone = text(s, "bone", named, true);
        slot.bone = data->findBone(bone);
        if (slot.bone < 0) fail(named + ": bone " + inQuotes(bone) + " is not a bone");
        if (auto c = s.find("color"); c != s.end()) {
          float rgba[4];
          numbersInto(*c, rgba, 4, named + ": \"color\"");
          slot.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
        }
        if (auto list = s.find("attachments"); list != s.end()) {
          objectAt(*list, named + ": \"attachments\"");
          slot.attachments.reserve(list->size());
          for (const auto& [name, a] : list->items()) {
            const std::string aAt = named + ": attachment " + inQuotes(name);
            objectAt(a, aAt);
            checkKeys(a, {"image", "x", "y", "rotation", "scale", "width", "height"}, aAt);
            AttachmentData attachment;
            attachment.name = name;
            attachment.image = text(a, "image", aAt, true);
            auto sprite = images ? images(attachment.image) : nullptr;
            if (!sprite || !sprite->texture())
              fail(aAt + ": image " + inQuotes(attachment.image) +
                   " is not a sprite of the skeleton's bundle");
            attachment.x = number(a, "x", 0, aAt);
            attachment.y = number(a, "y", 0, aAt);
            attachment.rotation = number(a, "rotation", 0, aAt);
            if (auto sc = a.find("scale"); sc != a.end()) {
              float scale[2];
              numbersInto(*sc, scale, 2, aAt + ": \"scale\"");
              attachment.scaleX = scale[0];
              attachment.scaleY = scale[1];
            }
            attachment.width = number(a, "width", sprite->rect().width, aAt);
            attachment.height = number(a, "height", sprite->rect().height, aAt);
            if (attachment.width <= 0 || attachment.height <= 0)
              fail(aAt + ": width and height must be above 0 (got " +
                   Json(attachment.width).dump() + " x " + Json(attachment.height).dump() + ")");
            const Rect place = reader.atlas.add(sprite);
            slot.attachments.push_back(std::move(attachment));
            reader.places.emplace_back(nullptr, place);
          }
        }
        slot.attachment = text(s, "attachment", named, false);
        if (!slot.attachment.empty() && !slot.findAttachment(slot.attachment))
          fail(named + ": attachment " + inQuotes(slot.attachment) +
               " is not one of the slot's attachments");
        data->slots_.push_back(std::move(slot));
      }
    }
    // Every attachment's place in the atlas, now that the slots no longer move.
    std::size_t placeIndex = 0;
    for (SlotData& slot : data->slots_)
      for (AttachmentData& a : slot.attachments) reader.places[placeIndex++].first = &a;
    const float aw = static_cast<float>(std::max(1, reader.atlas.width()));
    const float ah = static_cast<float>(std::max(1, reader.atlas.height()));
    for (auto& [a, p] : reader.places) a->uv = {p.x / aw, p.y / ah, p.xMax() / aw, p.yMax() / ah};
    data->atlas_ = reader.atlas.build();
    // Animations.
    if (auto animations = root.find("animations"); animations != root.end()) {
      objectAt(*animations, at + ": \"animations\"");
      for (const auto& [name, a] : animations->items()) {
        const std::string aAt = at + ": animation " + inQuotes(name);
        objectAt(a, aAt);
        checkKeys(a, {"duration", "bones", "slots", "events"}, aAt);
        auto made = std::make_unique<Animation>();
        Animation& animation = *made;
        animation.name = name;
        if (!a.contains("duration")) fail(aAt + ": \"duration\" is required");
        animation.duration = number(a, "duration", 0, aAt);
        if (animation.duration < 0)
          fail(aAt + ": duration must not be negative (got " + a["duration"].dump() + ")");
        if (auto bones = a.find("bones"); bones != a.end()) {
          objectAt(*bones, aAt + ": \"bones\"");
          for (const auto& [boneName, timelines] : bones->items()) {
            const std::string tAt = aAt + ": bone " + inQuotes(boneName);
            const int bone = data->findBone(boneName);
            if (bone < 0) fail(tAt + " is not a bone of the skeleton");
            objectAt(timelines, tAt);
            checkKeys(timelines, {"rotate", "translate", "scale"}, tAt);
            for (const auto& [kind, keys] : timelines.items()) {
              BoneTimeline t;
              t.bone = bone;
              t.kind = kind == "rotate"      ? BoneTimeline::Kind::Rotate
                       : kind == "translate" ? BoneTimeline::Kind::Translate
                                             : BoneTimeline::Kind::Scale;
              t.keys = curve(keys, t.kind == BoneTimeline::Kind::Rotate ? 1 : 2, animation.duration,
                             tAt + ": " + inQuotes(kind));
              animation.bones.push_back(std::move(t));
            }
          }
        }
        if (auto slots = a.find("slots"); slots != a.end()) {
          objectAt(*slots, aAt + ": \"slots\"");
          for (const auto& [slotName, timelines] : slots->items()) {
            const std::string tAt = aAt + ": slot " + inQuotes(slotName);
            const int slot = data->findSlot(slotName);
            if (slot < 0) fail(tAt + " is not a slot of the skeleton");
            objectAt(timelines, tAt);
            checkKeys(timelines, {"attachment", "color"}, tAt);
            SlotTimeline t;
            t.slot = slot;
            if (auto keys = timelines.find("attachment"); keys != timelines.end()) {
              const std::string kAt = tAt + ": \"attachment\"";
              if (!keys->is_array()) fail(kAt + ": must be a list of keys");
              float previous = 0;
              for (const Json& key : *keys) {
                AttachmentKey k;
                k.time = previous = keyTime(key, animation.duration, previous, kAt);
                if (key.size() != 2 || !(key[1].is_string() || key[1].is_null()))
                  fail(kAt + ": a key holds its time and an attachment name or null (got " +
                       key.dump() + ")");
                if (key[1].is_string()) k.name = key[1].get<std::string>();
                if (!k.name.empty() && !data->slots_[slot].findAttachment(k.name))
                  fail(kAt + ": attachment " + inQuotes(k.name) +
                       " is not one of the slot's attachments");
                t.attachments.push_back(std::move(k));
              }
            }
            if (auto keys = timelines.find("color"); keys != timelines.end())
              t.colors = curve(*keys, 4, animation.duration, tAt + ": \"color\"");
            animation.slots.push_back(std::move(t));
          }
        }
        if (auto events = a.find("events"); events != a.end()) {
          if (!events->is_array()) fail(aAt + ": \"events\" must be a list of events");
          float previous = 0;
          for (const Json& e : *events) {
            const std::string eAt = aAt + ": event " + std::to_string(animation.events.size());
            objectAt(e, eAt);
            checkKeys(e, {"time", "name", "frame", "float", "string"}, eAt);
            EventKey k;
            k.name = text(e, "name", eAt, true);
            if (!e.contains("time")) fail(eAt + ": \"time\" is required");
            k.time = number(e, "time", 0, eAt);
            if (k.time < 0 || k.time > animation.duration)
              fail(eAt + ": time " + e["time"].dump() + " is outside the animation (0 to " +
                   Json(animation.duration).dump() + ")");
            if (k.time < previous) fail(eAt + ": events must be listed in time order");
            previous = k.time;
            if (auto f = e.find("frame"); f != e.end()) {
              if (!f->is_number_integer()) fail(eAt + ": \"frame\" must be a whole number");
              k.frame = f->get<int>();
            } else {
              k.frame = static_cast<int>(std::lround(k.time * kKeyFramesPerSecond));
            }
            k.floatValue = number(e, "float", 0, eAt);
            k.stringValue = text(e, "string", eAt, false);
            animation.events.push_back(std::move(k));
          }
        }
        data->animations_.push_back(std::move(made));
      }
    }
  } catch (const BadSkeleton& bad) {
    return R::failure(bad.message);
  } catch (const Json::exception& e) {
    return R::failure(at + ": " + e.what());
  }
  return data;
}

}  // namespace morvane::engine::skeletal
