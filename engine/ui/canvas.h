#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

class Camera;
class Graphic;
class UIElement;

// Vertex channels beyond position, colour and the first texture coordinates that a canvas
// passes on to its materials' shaders.
enum class ShaderChannels : unsigned {
  None = 0,
  TexCoord1 = 1,
  TexCoord2 = 2,
  TexCoord3 = 4,
  Normal = 8,
  Tangent = 16,
};
constexpr ShaderChannels operator|(ShaderChannels a, ShaderChannels b) {
  return static_cast<ShaderChannels>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasChannel(ShaderChannels set, ShaderChannels c) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(c)) != 0;
}

// The surface UI elements draw on. A root canvas covers the screen of the device profile: its
// element is sized to the screen divided by the scale factor and scaled by it, so world units
// below it are screen pixels (origin bottom-left). A canvas below another canvas only groups
// (and may sort) what it holds.
class Canvas : public Component {
 public:
  Canvas() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Canvas"; }

  float scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(float factor);
  int sortingOrder = 0;
  ShaderChannels additionalShaderChannels = ShaderChannels::None;

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // Screen size in pixels (from the running engine's device profile, else 1080 x 1920).
  static Vec2 screenSize();
  // Re-applies the screen size and scale factor to the root canvas' element.
  void refresh();

  // The camera the root canvas is drawn through: set by the scene, or else a camera on the root
  // canvas' object that follows the screen, made when first asked for.
  Camera& worldCamera() const;
  void setWorldCamera(Camera* camera);
  // Raised by the running engine once per frame before the canvases are rebuilt for drawing.
  static UIEvent<>& willRenderCanvases();

  // The graphics below this canvas in drawing order (later ones on top), active and enabled.
  std::vector<Graphic*> graphicsInDrawOrder() const;

  // Every root canvas in the scene, by sorting order (stable in scene order).
  static std::vector<Canvas*> rootCanvases();

 protected:
  void onCreate() override;
  void onEnable() override { refresh(); }

 private:
  float scaleFactor_ = 1;
  mutable Ref<Camera> worldCamera_;  // remembered once made
};

}  // namespace morvane::engine
