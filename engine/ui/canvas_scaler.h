#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace morvane::engine {

// Sets the scale factor of the canvas on its object each frame from the screen size: a constant
// factor, or a reference resolution matched by width, height or a blend of the two
// (logarithmic, as 0 = width and 1 = height), or expanded/shrunk to fit.
class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

  CanvasScaler() : Component(FrameHooks::LateUpdate) {}
  std::string typeName() const override { return "CanvasScaler"; }

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;
  Vec2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;

  // The factor for this screen size.
  float factorFor(Vec2 screen) const;
  // Applies the factor to the canvas now (also done at creation and every late update).
  void apply();

 protected:
  void onCreate() override { apply(); }
  void onEnable() override { apply(); }
  void onLateUpdate() override { apply(); }
};

}  // namespace morvane::engine
