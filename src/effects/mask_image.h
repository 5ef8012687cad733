#pragma once

#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace morvane::engine {
class Graphic;
class Material;
}  // namespace morvane::engine

namespace morvane {

// An image whose material takes a mask texture ("_MaskTex").
class MaskImage : public engine::Component {
 public:
  static constexpr const char* kMaskTexture = "_MaskTex";
  MaskImage() : Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "MaskImage"; }

  // The texture's name in the image's material ("" when none); an image without a material gets
  // one of its own so the texture has somewhere to go.
  std::string maskTex() const;
  void setMaskTex(const std::string& textureName);

 protected:
  // Re-resolves the material's shader by its name.
  void onCreate() override;
};

// A full-screen layer whose shader darkens all but a disc: "_Center" (in the layer's 0..1 units)
// and "_Radius", the radius moving from a start to a target over a duration.
class FocusMask : public engine::Component {
 public:
  static constexpr float kLayerSize = 3000;
  FocusMask() : Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "FocusMask"; }

  float f_startR = 0;
  float f_targetR = 0;
  float f_duration = 0;
  float f_timer = 0;
  // The graphic's material, kept at creation (null when it had none: nothing is set then).
  std::shared_ptr<engine::Material> mat_focus;

  // Centres the disc on a position in the layer's units (relative to its centre) and starts the
  // radius moving; a duration under the smallest positive float jumps to the target at once.
  void FocusTo(engine::Vec3 position, float startR, float targetR, float duration);
  // One frame of the radius' motion.
  void Tick(float frameSeconds);
  // "_Radius" for progress t (clamped to 0..1).
  void SetProgress(float t);

 protected:
  // Sizes the layer, keeps the material and re-resolves its shader.
  void onCreate() override;
  void onUpdate() override;
};

}  // namespace morvane
