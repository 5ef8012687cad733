/*
 * Drives shader properties of the material on a node's graphic: a mask texture for MaskImage, and
 * a moving disc for FocusMask. FocusTo stores the motion and sets its first radius, then onUpdate
 * passes each frame's time to Tick, which advances the radius through SetProgress until the
 * duration is used up.
 */
#include "src/effects/mask_image.h"

#include <algorithm>
#include <limits>

#include "engine/assets/material.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_element.h"
#include "src/effects/outline_meshes.h"

namespace morvane {

namespace {
engine::Graphic* maskGraphicOf(const engine::Component& c) {
  return c.sceneObject().getComponent<engine::Graphic>();
}
}  // namespace

void MaskImage::onCreate() {
  reresolveShader(maskGraphicOf(*this));
}

std::string MaskImage::maskTex() const {
  const engine::Graphic* graphic = maskGraphicOf(*this);
  return graphic && graphic->material ? graphic->material->getTexture(kMaskTexture) : "";
}

// Without a graphic nothing happens. An existing material is changed in place, so other graphics
// holding the same one show the new texture too.
void MaskImage::setMaskTex(const std::string& textureName) {
  engine::Graphic* graphic = maskGraphicOf(*this);
  if (!graphic) return;
  if (!graphic->material) graphic->material = std::make_shared<engine::Material>();
  graphic->material->setTexture(kMaskTexture, textureName);
}

void FocusMask::onCreate() {
  auto& element = sceneObject().getComponent<engine::UIElement>()
                      ? *sceneObject().getComponent<engine::UIElement>()
                      : sceneObject().addComponent<engine::UIElement>();
  element.setSizeDelta({kLayerSize, kLayerSize});
  engine::Graphic* graphic = maskGraphicOf(*this);
  // Shares the graphic's material instead of copying it, so later property writes show on the
  // graphic.
  mat_focus = graphic ? graphic->material : nullptr;
  reresolveShader(graphic);
}

void FocusMask::FocusTo(engine::Vec3 position, float startR, float targetR, float duration) {
  f_startR = startR;
  f_targetR = targetR;
  f_duration = duration;
  f_timer = 0;
  // Shifts from centre-based units to 0..1: x = 0 gives 0.5 and x = 1500 gives 1. The z of the
  // position is not used.
  if (mat_focus)
    mat_focus->setVector("_Center",
                         {position.x / kLayerSize + 0.5f, position.y / kLayerSize + 0.5f, 0, 0});
  SetProgress(duration < std::numeric_limits<float>::denorm_min() ? 1.0f : 0.0f);
}

void FocusMask::Tick(float frameSeconds) {
  // Also ends a zero-duration motion before the division below.
  if (f_timer >= f_duration) return;
  f_timer += frameSeconds;
  // The last frame may overshoot, for instance 1.1 s of 1 s; SetProgress clamps that to 1, so the
  // radius ends exactly on its target.
  SetProgress(f_timer / f_duration);
}

void FocusMask::SetProgress(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (mat_focus) mat_focus->setFloat("_Radius", f_startR + (f_targetR - f_startR) * t);
}

void FocusMask::onUpdate() {
  Tick(static_cast<float>(engine::Runtime::current().time().deltaTime));
}

}  // namespace morvane
