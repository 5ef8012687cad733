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
  data_ = std::move(data);
  skeleton_.reset();
  if (!data_) return;
  skeleton_ = std::make_unique<Skeleton>(data_);
  state_ = std::make_unique<AnimationState>(data_);
  state_->onEvent = [this](TrackEntry&, const EventKey& e) { relayKeyFrame(e); };
  if (previous) {
    state_->timeScale = previous->timeScale;
    state_->onStart = std::move(previous->onStart);
    state_->onInterrupt = std::move(previous->onInterrupt);
    state_->onEnd = std::move(previous->onEnd);
    state_->onComplete = std::move(previous->onComplete);
    state_->onDispose = std::move(previous->onDispose);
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

void SkeletonGraphic::update(float deltaTime) {
  if (!state_ || freeze) return;
  state_->update(deltaTime * timeScale);
  // A callback may have replaced the data.
  if (state_) pose();
}

void SkeletonGraphic::pose() {
  if (!state_ || !skeleton_) return;
  state_->apply(*skeleton_);
  if (onUpdateLocal) onUpdateLocal(*skeleton_);
  if (!skeleton_) return;
  skeleton_->updateWorldTransform();
  if (onUpdateWorld) {
    onUpdateWorld(*skeleton_);
    if (!skeleton_) return;
    skeleton_->updateWorldTransform();
  }
  if (onUpdateComplete) onUpdateComplete(*skeleton_);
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
    const Affine2D place{std::cos(r) * a->scaleX,
                         std::sin(r) * a->scaleX,
                         -std::sin(r) * a->scaleY,
                         std::cos(r) * a->scaleY,
                         a->x,
                         a->y};
    const Affine2D m = bone.world() * place;
    const float hw = a->width / 2, hh = a->height / 2;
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
  if (state_) {
    copy.state_->timeScale = state_->timeScale;
    for (int t = 0; t < state_->trackCount(); ++t) {
      const TrackEntry* playing = state_->current(t);
      if (!playing) continue;
      TrackEntry* entry = copy.state_->setAnimation(t, playing->animationName(), playing->loop);
      entry->trackTime = playing->trackTime;
      entry->timeScale = playing->timeScale;
      entry->completions_ = playing->completions_;
    }
    copy.pose();
  }
  if (!source.activeSelf()) o.setActive(false);
  return copy;
}

}  // namespace morvane::engine::skeletal
