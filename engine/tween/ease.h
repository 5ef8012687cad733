#pragma once

namespace morvane::engine {

// The usual easing curves; OutQuad is the tween layer's default.
enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
};

// The eased fraction for t in [0, 1]: 0 at 0 and 1 at 1 (Back and Elastic overshoot between).
float evaluateEase(Ease ease, float t);

}  // namespace morvane::engine
