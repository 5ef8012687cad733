/*
 * Maps between world and screen for an orthographic view and raises the render events for the
 * cameras of a scene. Position and size are either stored or, while followsScreen_ is set,
 * computed from the screen; writing one stores the current value of the other and ends the
 * following. Both conversions share unitsPerPixel and are inverses of each other.
 */
#include "engine/ui/camera.h"

#include <vector>

#include "engine/render/render_events.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

namespace morvane::engine {

Vec3 Camera::position() const {
  if (!followsScreen_) return position_;
  const Vec2 screen = Canvas::screenSize();
  return {screen.x / 2, screen.y / 2, -kCanvasPlaneDistance};
}

void Camera::setPosition(Vec3 p) {
  // The other half of the view keeps what it showed.
  orthographicSize_ = orthographicSize();
  position_ = p;
  followsScreen_ = false;
}

float Camera::orthographicSize() const {
  return followsScreen_ ? Canvas::screenSize().y / 2 : orthographicSize_;
}

void Camera::setOrthographicSize(float size) {
  // Read before the flag is cleared, because position() gives the screen's centre only while the
  // camera follows it.
  position_ = position();
  orthographicSize_ = size;
  followsScreen_ = false;
}

int Camera::pixelWidth() const {
  return static_cast<int>(Canvas::screenSize().x);
}
int Camera::pixelHeight() const {
  return static_cast<int>(Canvas::screenSize().y);
}

// With a screen 1920 high and a size of 5, 10 / 1920 gives about 0.0052. A following camera has a
// size of 960 there and gets exactly 1. A height of 0 gives 0 instead of a division by zero.
float Camera::unitsPerPixel() const {
  const int h = pixelHeight();
  return h > 0 ? 2 * orthographicSize() / static_cast<float>(h) : 0;
}

// On a 1080 x 1920 screen with a size of 5, a point 1 unit right of the centre lands at x = 540 +
// 192 = 732.
Vec3 Camera::worldToScreenPoint(Vec3 world) const {
  const float perPixel = unitsPerPixel();
  const float pixelsPerUnit = perPixel > 0 ? 1 / perPixel : 0;
  const Vec3 centre = position();
  return {(world.x - centre.x) * pixelsPerUnit + static_cast<float>(pixelWidth()) / 2,
          (world.y - centre.y) * pixelsPerUnit + static_cast<float>(pixelHeight()) / 2,
          world.z - centre.z};
}

// The z is a distance from the camera: from z -100, a screen z of 100 gives the plane at z 0.
Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
  const float perPixel = unitsPerPixel();
  const Vec3 centre = position();
  return {(screen.x - static_cast<float>(pixelWidth()) / 2) * perPixel + centre.x,
          (screen.y - static_cast<float>(pixelHeight()) / 2) * perPixel + centre.y,
          centre.z + screen.z};
}

UIEvent<Camera&>& Camera::onPreCull() {
  return Runtime::current().renderEvents().preCull;
}
UIEvent<Camera&>& Camera::onPreRender() {
  return Runtime::current().renderEvents().preRender;
}
UIEvent<Camera&>& Camera::onPostRender() {
  return Runtime::current().renderEvents().postRender;
}

namespace {
void collectCameras(SceneObject& o, std::vector<Camera*>& out) {
  if (!o.activeInHierarchy()) return;
  for (Camera* c : o.getComponents<Camera>())
    if (c->enabled() && !c->destroyPending()) out.push_back(c);
  for (std::size_t i = 0; i < o.childCount(); ++i) collectCameras(o.child(i), out);
}
}  // namespace

void raiseRenderEvents(Scene& scene, RenderEvents& events) {
  if (events.empty()) return;
  // Comes before the listener counts are read, so a camera listener added by a canvas callback can
  // take part in this same pass.
  events.willRenderCanvases.invoke();
  const bool cameraListeners = events.preCull.listenerCount() + events.preRender.listenerCount() +
                                   events.postRender.listenerCount() >
                               0;
  if (!cameraListeners) return;
  // The canvases are drawn through their cameras, so each root canvas has one by now.
  for (Canvas* canvas : Canvas::rootCanvases()) canvas->worldCamera();
  std::vector<Camera*> cameras;
  for (std::size_t i = 0; i < scene.rootCount(); ++i) collectCameras(scene.root(i), cameras);
  // Held as handles: a listener may destroy a camera or its object.
  std::vector<Ref<Camera>> live(cameras.begin(), cameras.end());
  // One camera gets its three events in a row before the next camera starts, in hierarchy order.
  for (auto& camera : live) {
    if (camera) events.preCull.invoke(*camera);
    if (camera) events.preRender.invoke(*camera);
    if (camera) events.postRender.invoke(*camera);
  }
}

}  // namespace morvane::engine
