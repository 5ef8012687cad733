/*
 * Turns common properties into running ValueTweens by packing up to four floats into an array,
 * with one function to read the property and one to write it. The value tweens go through make,
 * which sets the target and hands ownership to the manager, so callers get a reference to a tween
 * they do not own. The object lambdas hold a raw pointer. That works because the same object is
 * the target, and the manager's update drops a tween whose target is gone before advancing it.
 */
#include "engine/tween/tweens.h"

#include <memory>

#include "engine/audio/audio_source.h"
#include "engine/scene_object.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
using Values = ValueTween::Values;

ValueTween& make(int count, std::function<Values()> get, std::function<void(const Values&)> set,
                 Values end, double duration, const Tracked* target) {
  auto tween = std::make_unique<ValueTween>(count, std::move(get), std::move(set), end, duration);
  tween->setTarget(target);
  return TweenManager::instance().add(std::move(tween));
}
}  // namespace

// No target is set, so the manager cannot tell when something the functions refer to is destroyed.
// The caller must keep it alive while the tween runs, or chain setTarget.
ValueTween& tweenValues(int count, std::function<Values()> getter,
                        std::function<void(const Values&)> setter, Values end, double duration) {
  return make(count, std::move(getter), std::move(setter), end, duration, nullptr);
}

// The lambdas hold their own copies of the two functions and use slot 0 for the value. Like
// tweenValues, this has no target.
ValueTween& tweenFloat(std::function<float()> getter, std::function<void(float)> setter, float end,
                       double duration) {
  return make(
      1,
      [getter] {
        return Values{getter(), 0, 0, 0};
      },
      [setter](const Values& v) { setter(v[0]); }, {end, 0, 0, 0}, duration, nullptr);
}

// The setter writes x, y and z together, so while this runs it overrides what another tween does
// to a single axis, even where the end equals the current value.
ValueTween& tweenLocalPosition(SceneObject& o, Vec3 end, double duration) {
  SceneObject* p = &o;
  return make(
      3,
      [p] {
        return Values{p->localPosition.x, p->localPosition.y, p->localPosition.z, 0};
      },
      [p](const Values& v) {
        p->localPosition = {v[0], v[1], v[2]};
      },
      {end.x, end.y, end.z, 0}, duration, p);
}

// Writes x and leaves y and z alone, so it can run beside tweenLocalMoveY on the same object: from
// (0, 0, 5), ends of 3 and 4 give (3, 4, 5).
ValueTween& tweenLocalMoveX(SceneObject& o, float end, double duration) {
  SceneObject* p = &o;
  return make(
      1,
      [p] {
        return Values{p->localPosition.x, 0, 0, 0};
      },
      [p](const Values& v) { p->localPosition.x = v[0]; }, {end, 0, 0, 0}, duration, p);
}

ValueTween& tweenLocalMoveY(SceneObject& o, float end, double duration) {
  SceneObject* p = &o;
  return make(
      1,
      [p] {
        return Values{p->localPosition.y, 0, 0, 0};
      },
      [p](const Values& v) { p->localPosition.y = v[0]; }, {end, 0, 0, 0}, duration, p);
}

// The z scale is tweened too, so an end of {2, 2, 0} takes it to 0; pass the current z to keep it.
ValueTween& tweenScale(SceneObject& o, Vec3 end, double duration) {
  SceneObject* p = &o;
  return make(
      3,
      [p] {
        return Values{p->localScale.x, p->localScale.y, p->localScale.z, 0};
      },
      [p](const Values& v) {
        p->localScale = {v[0], v[1], v[2]};
      },
      {end.x, end.y, end.z, 0}, duration, p);
}

ValueTween& tweenAnchoredPosition(UIElement& e, Vec2 end, double duration) {
  UIElement* p = &e;
  return make(
      2,
      [p] {
        return Values{p->anchoredPosition().x, p->anchoredPosition().y, 0, 0};
      },
      [p](const Values& v) {
        p->setAnchoredPosition({v[0], v[1]});
      },
      {end.x, end.y, 0, 0}, duration, p);
}

ValueTween& tweenSizeDelta(UIElement& e, Vec2 end, double duration) {
  UIElement* p = &e;
  return make(
      2,
      [p] {
        return Values{p->sizeDelta().x, p->sizeDelta().y, 0, 0};
      },
      [p](const Values& v) {
        p->setSizeDelta({v[0], v[1]});
      },
      {end.x, end.y, 0, 0}, duration, p);
}

ValueTween& tweenAlpha(Graphic& g, float end, double duration) {
  Graphic* p = &g;
  return make(
      1,
      [p] {
        return Values{p->alpha(), 0, 0, 0};
      },
      [p](const Values& v) { p->setAlpha(v[0]); }, {end, 0, 0, 0}, duration, p);
}

ValueTween& tweenAlpha(CanvasGroup& g, float end, double duration) {
  CanvasGroup* p = &g;
  return make(
      1,
      [p] {
        return Values{p->alpha, 0, 0, 0};
      },
      [p](const Values& v) { p->alpha = v[0]; }, {end, 0, 0, 0}, duration, p);
}

// Alpha is one of the four channels, so an end of {1, 0, 0, 1} also makes a half-transparent
// graphic opaque. Pass the current alpha in end to keep it.
ValueTween& tweenColor(Graphic& g, Color end, double duration) {
  Graphic* p = &g;
  return make(
      4,
      [p] {
        const Color c = p->color();
        return Values{c.r, c.g, c.b, c.a};
      },
      [p](const Values& v) {
        p->setColor({v[0], v[1], v[2], v[3]});
      },
      {end.r, end.g, end.b, end.a}, duration, p);
}

ValueTween& tweenVolume(AudioSource& s, float end, double duration) {
  AudioSource* p = &s;
  return make(
      1,
      [p] {
        return Values{p->volume(), 0, 0, 0};
      },
      [p](const Values& v) { p->setVolume(v[0]); }, {end, 0, 0, 0}, duration, p);
}

Sequence& makeSequence() {
  return TweenManager::instance().sequence();
}

}  // namespace morvane::engine
