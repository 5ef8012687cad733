#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

// An orthographic camera looking down -z at the world. The screen point of a world point is in
// pixels from the bottom-left corner of the screen; its z is the distance in front of the camera.
// A camera that follows the screen (as a root canvas' camera does) is re-centred on the screen
// with one world unit per pixel whenever it is used, so it maps the canvas exactly as drawn.
class Camera : public Component {
 public:
  Camera() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Camera"; }

  // The distance of a canvas camera from the canvas plane.
  static constexpr float kCanvasPlaneDistance = 100;

  // World position of the view's centre.
  Vec3 position() const;
  void setPosition(Vec3 p);
  // Half the view's height in world units.
  float orthographicSize() const;
  void setOrthographicSize(float size);
  // While set, position and size come from the screen (written values stop it).
  bool followsScreen() const { return followsScreen_; }
  void followScreen() { followsScreen_ = true; }

  // The target's size in pixels: the screen's.
  int pixelWidth() const;
  int pixelHeight() const;

  Vec3 worldToScreenPoint(Vec3 world) const;
  Vec3 screenToWorldPoint(Vec3 screen) const;

  // Events of the running engine's render pass (see RenderEvents).
  static UIEvent<Camera&>& onPreCull();
  static UIEvent<Camera&>& onPreRender();
  static UIEvent<Camera&>& onPostRender();

 private:
  // World units per pixel.
  float unitsPerPixel() const;

  Vec3 position_;
  float orthographicSize_ = 5;
  bool followsScreen_ = false;
};

}  // namespace morvane::engine
