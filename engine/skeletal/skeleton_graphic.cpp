/*
 * Drives an animated skeleton as a UI graphic. setSkeletonData() builds the skeleton and its
 * animation state, onUpdate() passes the frame time to update(), which advances the state and
 * calls pose(), and populateMesh() turns the posed slots into quads. Callbacks run in the middle
 * of this and may call setSkeletonData(), so Busy counts the calls in progress, and replaced
 * objects wait in the retired lists until the count is back at zero. instantiate() makes a second
 * graphic on the same data and carries the playing tracks over.
 */
#include "engine/skeletal/skeleton_graphic.h"

#include <cmath>
#include <numbers>

#include "engine/render/vertex_helper.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine::skeletal {

void SkeletonGraphic::setSkeletonData(std::shared_ptr<SkeletonData> data) {
  auto previous = std::move(state_);
  // A callback of the update or pose may replace the data: what it runs on stays until then.
  if (busy_ > 0) {
    if (previous) retiredStates_.push_back(std::move(previous));
    if (skeleton_) retiredSkeletons_.push_back(std::move(skeleton_));
  }
  data_ = std::move(data);
  skeleton_.reset();
  if (!data_) return;
  skeleton_ = std::make_unique<Skeleton>(data_);
  state_ = std::make_unique<AnimationState>(data_);
  // Set afresh and left out of the listeners carried over below, since it is bound to this
  // graphic's own relay.
  state_->onEvent = [this](TrackEntry&, const EventKey& e) { relayKeyFrame(e); };
  // While busy, the old state has just been moved to the back of retiredStates_, so its listeners
  // are taken from there. This also covers a callback that sets null data first and new data
  // after.
  if (AnimationState* from = previous                 ? previous.get()
                             : retiredStates_.empty() ? nullptr
                                                      : retiredStates_.back().get()) {
    AnimationState& old = *from;
    state_->timeScale = old.timeScale;
    state_->onStart = old.onStart;
    state_->onInterrupt = old.onInterrupt;
    state_->onEnd = old.onEnd;
    state_->onComplete = old.onComplete;
    state_->onDispose = old.onDispose;
  }
  pose();
}

void SkeletonGraphic::relayKeyFrame(const EventKey& e) {
  for (KeyFrameEventReceiver* r : sceneObject().getComponents<KeyFrameEventReceiver>())
    r->onKeyFrameEvent(e.name, e.frame);
}

void SkeletonGraphic::onUpdate() {
  update(static_cast<float>(Runtime::current().time().deltaTime));
}

// Counts the update or pose in progress; the last one out lets go of replaced states.
struct SkeletonGraphic::Busy {
  SkeletonGraphic& graphic;
  explicit Busy(SkeletonGraphic& g) : graphic(g) { ++graphic.busy_; }
  ~Busy() {
    // update() calls pose(), so the count goes 1, 2, 1, 0. Clearing before 0 would destroy a state
    // whose update() is still running.
    if (--graphic.busy_ == 0) {
      graphic.retiredStates_.clear();
      graphic.retiredSkeletons_.clear();
    }
  }
};

void SkeletonGraphic::update(float deltaTime) {
  if (!state_ || freeze) return;
  Busy busy(*this);
  state_->update(deltaTime * timeScale);
  pose();  // on the data a callback may have put in place
}

void SkeletonGraphic::pose() {
  if (!state_ || !skeleton_) return;
  Busy busy(*this);
  state_->apply(*skeleton_);
  // Each callback is called through a copy (it may replace itself) and may replace the data.
  auto call = [this](const BoneListener& listener) {
    // A callback that set null data leaves skeleton_ empty, and the false result then ends pose().
    // With other data in place, the remaining steps go on with the new skeleton.
    if (BoneListener copy = listener; copy && skeleton_) copy(*skeleton_);
    return skeleton_ != nullptr;
  };
  if (!call(onUpdateLocal)) return;
  skeleton_->updateWorldTransform();
  if (onUpdateWorld) {
    if (!call(onUpdateWorld)) return;
    skeleton_->updateWorldTransform();
  }
  call(onUpdateComplete);
}

const Texture* SkeletonGraphic::mainTexture() const {
  return data_ ? data_->atlas().get() : nullptr;
}

void SkeletonGraphic::populateMesh(VertexHelper& vh) const {
  if (!skeleton_) return;
  const Color tint = color();
  for (const Slot& slot : skeleton_->slots()) {
    const AttachmentData* a = slot.attachment;
    if (!a) continue;
    const Bone& bone = *skeleton_->bones()[static_cast<std::size_t>(slot.data->bone)];
    // The image's rectangle in its bone's space, then in the skeleton's.
    const float r = a->rotation * std::numbers::pi_v<float> / 180.0f;
    // Scale, then rotation, then offset. With rotation 90, scaleX 2 and scaleY 1, the image's x
    // axis becomes (0, 2) and its y axis (-1, 0).
    const Affine2D place{std::cos(r) * a->scaleX,
                         std::sin(r) * a->scaleX,
                         -std::sin(r) * a->scaleY,
                         std::cos(r) * a->scaleY,
                         a->x,
                         a->y};
    const Affine2D m = bone.world() * place;
    const float hw = a->width / 2, hh = a->height / 2;
    // The uvs below follow the same order: (-hw, -hh) takes uv.x and uv.y, (hw, hh) takes uv.z and
    // uv.w.
    const Vec2 corners[4] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
    const Vec2 uvs[4] = {
        {a->uv.x, a->uv.y}, {a->uv.x, a->uv.w}, {a->uv.z, a->uv.w}, {a->uv.z, a->uv.y}};
    const Color c{slot.color.r * tint.r, slot.color.g * tint.g, slot.color.b * tint.b,
                  slot.color.a * tint.a};
    UIVertex quad[4];
    for (int i = 0; i < 4; ++i) {
      const Vec2 p = m.apply(corners[i]);
      quad[i].position = {p.x, p.y, 0};
      quad[i].color = c;
      quad[i].uv0 = {uvs[i].x, uvs[i].y, 0, 0};
    }
    vh.addUIVertexQuad(quad);
  }
}

SkeletonGraphic& SkeletonGraphic::instantiate(SceneObject* parent) const {
  SceneObject& source = sceneObject();
  SceneObject& o = source.scene().create(source.name(), parent);
  o.localPosition = source.localPosition;
  o.localRotation = source.localRotation;
  o.localScale = source.localScale;
  const UIElement& from = element();
  auto& e = o.addComponent<UIElement>();
  e.setAnchorMin(from.anchorMin());
  e.setAnchorMax(from.anchorMax());
  e.setPivot(from.pivot());
  e.setSizeDelta(from.sizeDelta());
  e.setAnchoredPosition(from.anchoredPosition());
  auto& copy = o.addComponent<SkeletonGraphic>();
  copy.setColor(color());
  copy.raycastTarget = raycastTarget;
  copy.material = material;
  copy.timeScale = timeScale;
  copy.freeze = freeze;
  copy.setSkeletonData(data_);
  // A source with a state also has data, so setSkeletonData() has given the copy a state too.
  if (state_) {
    copy.state_->timeScale = state_->timeScale;
    for (int t = 0; t < state_->trackCount(); ++t) {
      const TrackEntry* playing = state_->current(t);
      if (!playing) continue;
      // This starts a new entry, so its time and speed are overwritten afterwards. Just the
      // current entry of a track is carried over.
      TrackEntry* entry = copy.state_->setAnimation(t, playing->animationName(), playing->loop);
      entry->trackTime = playing->trackTime;
      entry->timeScale = playing->timeScale;
      entry->completions_ = playing->completions_;
    }
    // pose() does not look at freeze, so a frozen copy also shows the copied track times.
    copy.pose();
  }
  if (!source.activeSelf()) o.setActive(false);
  return copy;
}

}  // namespace morvane::engine::skeletal
