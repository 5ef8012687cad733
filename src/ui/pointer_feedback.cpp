/*
 * Gives pointer feedback by scaling a target, by offsetting child objects, and by letting a script
 * decide which pixels of an image can be hit. Scale and offset are both computed from a recorded
 * rest state, not from the current one, so repeated or interrupted presses do not add up. The hit
 * test turns a screen point into sprite pixels and hands them to the check function.
 */
#include "src/ui/pointer_feedback.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/assets/texture.h"
#include "engine/engine_log.h"
#include "engine/scene_object.h"
#include "engine/script_error.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_element.h"
#include "src/ui/script_callback.h"

namespace morvane {

using engine::Vec3;

namespace {
Vec3 times(Vec3 a, Vec3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
}  // namespace

// UIButtonScale

void UIButtonScale::onCreate() {
  // Records a rest scale at once, so that pointer events arriving before onStart have a target.
  setTarget(nullptr);
  if (auto* button = sceneObject().getComponent<engine::Button>())
    button->disabledColor = {1, 1, 1, 1};
}

void UIButtonScale::onStart() {
  if (tweenTargetPath.empty()) return;
  if (engine::SceneObject* found = sceneObject().findChild(tweenTargetPath))
    setTarget(found);
  else
    engine::EngineLog::instance().warning("UIButtonScale \"" + sceneObject().path() +
                                          "\": tweenTarget \"" + tweenTargetPath +
                                          "\" not found; the own object is scaled");
}

void UIButtonScale::setTarget(engine::SceneObject* target) {
  tweenTarget = target ? target : &sceneObject();
  // The rest scale is whatever the target has now, so call this while the target is not in the
  // middle of a tween.
  mScale = tweenTarget->localScale;
}

// With a rest scale of (2, 2, 1) and a factor of 0.95 on each axis, the tween ends at (1.9, 1.9,
// 0.95). The script function is called even when the target is gone.
void UIButtonScale::scaleTo(Vec3 factor, int code) {
  if (!enabled()) return;
  if (engine::SceneObject* target = tweenTarget.get()) {
    // Stops the running tween first; otherwise two tweens would write the same scale.
    if (engine::Tween* last = tween_.get(); last && last->isActive()) last->kill();
    tween_ = &engine::tweenScale(*target, times(mScale, factor), duration);
  }
  callScript(
      pointer_luafunc,
      [&] { return "UIButtonScale \"" + sceneObject().path() + "\" pointer function"; }, code);
}

void UIButtonScale::onPointerEnter(engine::PointerEventData&) {
  scaleTo(hover, 1);
}
void UIButtonScale::onPointerDown(engine::PointerEventData&) {
  scaleTo(pressed, 2);
}
void UIButtonScale::onPointerUp(engine::PointerEventData&) {
  scaleTo({1, 1, 1}, 3);
}
void UIButtonScale::onPointerExit(engine::PointerEventData&) {
  scaleTo({1, 1, 1}, 4);
}

// PointDownset

void PointDownset::record() {
  list_pos.clear();
  for (std::size_t i = 0; i < sceneObject().childCount(); ++i)
    list_pos.push_back(sceneObject().child(i).localPosition);
}

void PointDownset::place(bool down) {
  if (list_pos.empty()) return;
  const Vec3 zero{};
  // A nonzero forced offset wins over the press state.
  const Vec3 offset = forcedSet != zero ? forcedSet : down ? Downset : zero;
  // Children may have come or gone since recording; only indices present in both are placed.
  const std::size_t n = std::min(list_pos.size(), sceneObject().childCount());
  for (std::size_t i = 0; i < n; ++i) sceneObject().child(i).localPosition = list_pos[i] + offset;
}

void PointDownset::SetForcedSet(Vec3 offset, bool down) {
  forcedSet = offset;
  place(down);
}

// AlphaBtnImage

bool AlphaBtnImage::spritePixelAt(engine::Vec2 screen, int& x, int& y) const {
  engine::Vec2 local;
  const engine::UIElement& e = element();
  if (!e.worldPointToLocal(screen, local) || !e.rect().contains(local)) return false;
  const engine::Vec2 size = e.size();
  const engine::Vec2 pivot = e.pivot();
  // From the bottom-left corner, in the sprite's pixels.
  const float fromLeft = local.x + pivot.x * size.x;
  // Local coordinates start at the pivot, so adding pivot times size moves the origin to the
  // corner. For width 100, pivot 0.5 and local x 10 that gives 60; a sprite 50 pixels wide turns
  // it into pixel 30.
  const float fromBottom = local.y + pivot.y * size.y;
  const float sx = sprite && size.x > 0 ? sprite->rect().width / size.x : 1;
  const float sy = sprite && size.y > 0 ? sprite->rect().height / size.y : 1;
  x = static_cast<int>(fromLeft * sx);
  y = static_cast<int>(fromBottom * sy);
  return true;
}

float AlphaBtnImage::GetPixelAlpha(int x, int y) const {
  if (!sprite || !sprite->texture()) return 0;
  const engine::Rect r = sprite->rect();
  if (x < 0 || y < 0 || x >= static_cast<int>(r.width) || y >= static_cast<int>(r.height)) return 0;
  // The sprite may be a part of a larger texture, so its own offset is added.
  return sprite->texture()->getPixel(static_cast<int>(r.x) + x, static_cast<int>(r.y) + y).a;
}

bool AlphaBtnImage::isRaycastLocationValid(engine::Vec2 screen) const {
  if (!checkFunc.isFunction()) return false;
  int x = 0, y = 0;
  if (!spritePixelAt(screen, x, y)) return false;
  // The copy keeps the function alive if the script replaces checkFunc during the call.
  const luabind::LuaFunction keep = checkFunc;
  try {
    return keep.call<bool>(x, y);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "AlphaBtnImage \"" + sceneObject().path() + "\" check function");
    return false;
  }
}

}  // namespace morvane
