/*
 * Turns the screen size into one factor and hands it to the canvas on the same object, if that is
 * a root canvas.
 */
#include "engine/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>

#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

namespace morvane::engine {

float CanvasScaler::factorFor(Vec2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
  // Guards the divisions below against a zero or negative reference size.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float wr = screen.x / referenceResolution.x;
  const float hr = screen.y / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::MatchWidthOrHeight: {
      // Blended in log space so that halving one axis and doubling the other cancel out.
      const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      // With a ratio of 2 in width, 0.5 in height and t = 0.5, the exponents 1 and -1 average to
      // 0, so the factor is 1.
      return std::pow(2.0f, lerp(std::log2(wr), std::log2(hr), t));
    }
    case ScreenMatchMode::Expand:
      return std::min(wr, hr);
    case ScreenMatchMode::Shrink:
      return std::max(wr, hr);
  }
  return 1;
}

void CanvasScaler::apply() {
  auto* canvas = sceneObject().getComponent<Canvas>();
  if (!canvas || !canvas->isRootCanvas()) return;
  const float f = factorFor(Canvas::screenSize());
  // Runs every late update, so an unchanged factor is not set again.
  if (f != canvas->scaleFactor()) canvas->setScaleFactor(f);
}

}  // namespace morvane::engine
