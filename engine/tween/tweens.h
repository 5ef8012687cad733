#pragma once

#include <functional>

#include "engine/math.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween.h"

namespace morvane::engine {

class AudioSource;
class CanvasGroup;
class Graphic;
class SceneObject;
class UIElement;

// Tweens of common values; each targets its object (killed quietly when the object goes) and
// is running in the tween manager when returned.
// A tween of `count` floats read and written through the functions (any value kind that packs
// into up to four floats).
ValueTween& tweenValues(int count, std::function<ValueTween::Values()> getter,
                        std::function<void(const ValueTween::Values&)> setter,
                        ValueTween::Values end, double duration);
ValueTween& tweenFloat(std::function<float()> getter, std::function<void(float)> setter, float end,
                       double duration);
ValueTween& tweenLocalPosition(SceneObject& object, Vec3 end, double duration);
ValueTween& tweenLocalMoveX(SceneObject& object, float end, double duration);
ValueTween& tweenLocalMoveY(SceneObject& object, float end, double duration);
ValueTween& tweenScale(SceneObject& object, Vec3 end, double duration);
ValueTween& tweenAnchoredPosition(UIElement& element, Vec2 end, double duration);
ValueTween& tweenSizeDelta(UIElement& element, Vec2 end, double duration);
ValueTween& tweenAlpha(Graphic& graphic, float end, double duration);
ValueTween& tweenAlpha(CanvasGroup& group, float end, double duration);
ValueTween& tweenColor(Graphic& graphic, Color end, double duration);
ValueTween& tweenVolume(AudioSource& source, float end, double duration);
Sequence& makeSequence();

}  // namespace morvane::engine
