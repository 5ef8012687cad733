/*
 * Ties the ray phases and the spline movement to scene objects, materials and scripts. A started
 * ray joins its scene's shared updater, which steps the live rays each frame; a step advances the
 * phases, copies their values to the material and the tip, and sends the host event on entering
 * the hold. The path mover feeds frame time to its spline, places its object at the returned point
 * and hands control to a script function at the end. Key frames are simply passed on as host
 * events.
 */
#include "src/effects/ray_path_components.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/ui/graphic.h"
#include "luabind/value.h"
#include "src/frame/base.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
float rayFrameTime() {
  return static_cast<float>(engine::Runtime::current().time().deltaTime);
}

engine::Quat rotationAboutZ(float degrees) {
  // The factor pi / 360 converts to radians and halves in one go, as a quaternion needs: 90
  // degrees gives pi / 4, so z and w are both about 0.707.
  const float half = degrees * std::numbers::pi_v<float> / 360.0f;
  return {0, 0, std::sin(half), std::cos(half)};
}
}  // namespace

// --- ColorRay

void ColorRay::findParts() {
  // Each part is looked up only while its reference is empty, so ResetPos can call this again to
  // pick up children that were absent at creation.
  if (!rayTrans) {
    if (engine::SceneObject* ray = sceneObject().findChild("ray")) {
      rayTrans = ray->getComponent<engine::UIElement>();
      if (auto* graphic = ray->getComponent<engine::Graphic>()) {
        // A private copy, so rays do not share their phase; the shader is looked up again by
        // its own name, as a copied material needs.
        rayMaterial = std::make_shared<engine::Material>(graphic->material ? *graphic->material
                                                                           : engine::Material());
        rayMaterial->setShader(rayMaterial->shader());
        graphic->material = rayMaterial;
      }
    }
  }
  if (!img_top) img_top = sceneObject().findChild("img_top");
}

void ColorRay::onStart() {
  ColorRayUpdater::of(sceneObject().scene()).add(*this);
}

void ColorRay::onDestroy() {
  // Uses find rather than ColorRayUpdater::of, which would create an updater just to remove a ray
  // from it.
  if (engine::SceneObject* o = sceneObject().scene().find(ColorRayUpdater::kObjectName))
    if (auto* updater = o->getComponent<ColorRayUpdater>()) updater->remove(*this);
}

void ColorRay::SetEventTag(std::string eventKey, int nTag) {
  m_strEventKey = std::move(eventKey);
  m_nTag = nTag;
}

void ColorRay::ResetPos(engine::Vec3 start, engine::Vec3 end, bool anim) {
  // Activation comes before the distance check, so points that are too close leave the object
  // active with its parts unmoved and no phase started.
  sceneObject().setActive(true);
  findParts();
  auto geometry = effects::rayGeometry(start, end);
  if (!geometry.ok()) {
    engine::EngineLog::instance().warning("ColorRay \"" + sceneObject().path() +
                                          "\": " + geometry.error() + "; not placed");
    return;
  }
  const effects::RayGeometry& g = geometry.value();
  if (engine::UIElement* ray = rayTrans.get()) {
    ray->setSizeDelta({g.length, 64});
    ray->sceneObject().localRotation = rotationAboutZ(g.rotationZ);
    ray->sceneObject().localPosition = start;
    ray->refresh();
  }
  if (engine::SceneObject* tip = img_top.get()) {
    tip->localPosition = g.tipPosition;
    tip->localScale = {1, g.tipFlipped ? -1.0f : 1.0f, 1};
    if (auto* e = tip->getComponent<engine::UIElement>()) e->refresh();
  }
  if (anim) changeState(effects::RayState::Ray_Progress);
}

void ColorRay::changeState(effects::RayState state) {
  float draw = 0;
  if (state == effects::RayState::Ray_Progress) {
    if (randomSource) {
      // A supplied source may return anything; the phases expect a start offset within [0, 1].
      draw = std::clamp(randomSource(), 0.0f, 1.0f);
    } else {
      draw = std::uniform_real_distribution<float>(0, 1)(random_);
    }
  }
  const bool hold = phases.changeState(state, draw);
  // The material and tip take the new phase's values before the event goes out, so a handler finds
  // the ray already in its hold.
  applyPhases();
  if (hold) announceHold();
}

void ColorRay::applyPhases() {
  if (rayMaterial) {
    const auto& s = phases.shader();
    rayMaterial->setFloat("_Progress", s.progress);
    rayMaterial->setFloat("_RandIndex", s.randIndex);
    rayMaterial->setFloat("_DissoveAlphaClip", s.dissolveAlphaClip);
  }
  if (engine::SceneObject* tip = img_top.get()) tip->setActive(phases.tipVisible());
}

void ColorRay::announceHold() {
  // No key: nobody listens for this ray.
  if (!m_strEventKey.empty()) Base::SendHostEvent(m_strEventKey, {luabind::Value(m_nTag)});
}

void ColorRay::step(float dt) {
  // An idle ray leaves its material and tip untouched.
  if (phases.rayState() == effects::RayState::Ray_None) return;
  const bool hold = phases.DOUpdate(dt);
  applyPhases();
  if (hold) announceHold();
}

void ColorRay::DOUpdate() {
  step(rayFrameTime());
}

// --- ColorRayUpdater

ColorRayUpdater& ColorRayUpdater::of(engine::Scene& scene) {
  engine::SceneObject* o = scene.find(kObjectName);
  if (!o) o = &scene.create(kObjectName);
  if (auto* found = o->getComponent<ColorRayUpdater>()) return *found;
  return o->addComponent<ColorRayUpdater>();
}

void ColorRayUpdater::add(ColorRay& ray) {
  // A ray listed twice would advance twice per frame.
  for (const auto& r : rays_)
    if (r.get() == &ray) return;
  rays_.emplace_back(ray);
}

void ColorRayUpdater::remove(const ColorRay& ray) {
  std::erase_if(rays_, [&](const engine::Ref<ColorRay>& r) { return !r || r.get() == &ray; });
}

void ColorRayUpdater::onUpdate() {
  std::erase_if(rays_, [](const engine::Ref<ColorRay>& r) { return !r; });
  const auto live = rays_;  // a ray's event may start or end rays
  // The reference is checked again here because an earlier ray's event may have destroyed this one
  // since the list was copied.
  for (const auto& r : live)
    if (ColorRay* ray = r.get()) ray->DOUpdate();
}

// --- CatmullPathMover

void CatmullPathMover::StartMove(luabind::LuaFunction func) {
  path.StartMove();
  // A function still waiting from an earlier move is replaced and not called.
  stay_func = std::move(func);
}

void CatmullPathMover::onUpdate() {
  step(rayFrameTime());
}

void CatmullPathMover::step(float dt) {
  if (path.cat_stay) return;
  const auto s = path.step(dt);
  if (s.position) placeAt(*s.position);
  if (!s.reachedEnd) return;
  if (path.wayvecs.size() < 4)
    engine::EngineLog::instance().warning("CatmullPath \"" + sceneObject().path() +
                                          "\": " + std::to_string(path.wayvecs.size()) +
                                          " way points, a path needs 4; ended at once");
  // The function is taken out and the field emptied before the call, so an end function that
  // starts another move can store its own without losing it afterwards.
  luabind::LuaFunction done = std::move(stay_func);
  stay_func = {};
  callScript(done, [&] { return "CatmullPath \"" + sceneObject().path() + "\" end function"; });
}

// The way points are world positions: under a UI parent, world units are screen pixels.
void CatmullPathMover::placeAt(engine::Vec3 world) {
  engine::SceneObject& o = sceneObject();
  engine::Vec2 local{world.x, world.y};
  if (engine::SceneObject* parent = o.parent())
    if (auto* pe = parent->getComponent<engine::UIElement>())
      if (!pe->worldPointToLocal({world.x, world.y}, local)) return;
  o.localPosition = {local.x, local.y, world.z};
  if (auto* e = o.getComponent<engine::UIElement>()) e->refresh();
}

// --- AnimKeyEventer

void AnimKeyEventer::OnKeyFrame(int frame) {
  Base::SendHostEvent(kEvent, {luabind::Value(frame)});
}

}  // namespace morvane
