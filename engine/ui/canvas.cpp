/*
 * Fits a root canvas to the screen, finds the camera it is seen through and lists canvases and
 * graphics in the order they draw. Creation and a new scale factor both lead to refresh, which
 * rewrites the layout of a root canvas and leaves nested ones alone. The draw lists are rebuilt
 * from the scene tree on request, so they reflect its present state.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_events.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

void Canvas::onCreate() {
  // Must come before refresh, which does nothing without a UIElement.
  if (!sceneObject().getComponent<UIElement>()) sceneObject().addComponent<UIElement>();
  refresh();
  // Pointer events need the running engine's event system; a scene on its own has none.
  if (Runtime* rt = Runtime::currentOrNull(); rt && &rt->scene() == &sceneObject().scene())
    EventSystem::current();
}

void Canvas::setScaleFactor(float factor) {
  // A factor of 0 or less becomes 1, since refresh divides by it.
  scaleFactor_ = factor > 0 ? factor : 1;
  refresh();
}

bool Canvas::isRootCanvas() const {
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent())
    if (up->getComponent<Canvas>()) return false;
  return true;
}

// Keeps climbing after a match so that the outermost canvas wins; with none above, the canvas is
// its own root.
Canvas* Canvas::rootCanvas() const {
  Canvas* found = const_cast<Canvas*>(this);
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent())
    if (auto* c = up->getComponent<Canvas>()) found = c;
  return found;
}

Vec2 Canvas::screenSize() {
  if (Runtime* rt = Runtime::currentOrNull()) {
    const auto& s = rt->profile().screen;
    return {static_cast<float>(s.width), static_cast<float>(s.height)};
  }
  return {1080, 1920};
}

void Canvas::refresh() {
  if (!isRootCanvas()) return;
  auto* e = sceneObject().getComponent<UIElement>();
  if (!e) return;
  const Vec2 screen = screenSize();
  SceneObject& o = sceneObject();
  // With a 1080 x 1920 screen and a factor of 2 the size becomes 540 x 960, which this scale
  // brings back to the full screen. The corner anchors and centred pivot put its middle at (540,
  // 960).
  o.localScale = {scaleFactor_, scaleFactor_, scaleFactor_};
  o.localRotation = {};
  e->setAnchorMin({0, 0});
  e->setAnchorMax({0, 0});
  e->setPivot({0.5f, 0.5f});
  e->setSizeDelta({screen.x / scaleFactor_, screen.y / scaleFactor_});
  e->setAnchoredPosition({screen.x / 2, screen.y / 2});
}

// The order of choice is the camera already set, a Camera on this object, then a new one that
// follows the screen. The result is kept as a handle, so if that camera is destroyed the choice is
// made again. A nested canvas defers to its root, whatever camera was set on it.
Camera& Canvas::worldCamera() const {
  const Canvas* root = rootCanvas();
  if (root != this) return root->worldCamera();
  if (Camera* set = worldCamera_.get()) return *set;
  Camera* own = sceneObject().getComponent<Camera>();
  if (!own) {
    own = &sceneObject().addComponent<Camera>();
    own->followScreen();
  }
  worldCamera_ = own;
  return *own;
}

void Canvas::setWorldCamera(Camera* camera) {
  worldCamera_ = camera;
}

UIEvent<>& Canvas::willRenderCanvases() {
  return Runtime::current().renderEvents().willRenderCanvases;
}

namespace {
// A parent's graphics come before those of its children, so children draw on top.
void collect(const SceneObject& o, std::vector<Graphic*>& out) {
  if (!o.activeInHierarchy()) return;
  for (std::size_t i = 0; i < o.componentCount(); ++i)
    if (auto* g = dynamic_cast<Graphic*>(&o.component(i));
        g && g->enabled() && !g->destroyPending())
      out.push_back(g);
  for (std::size_t i = 0; i < o.childCount(); ++i) collect(o.child(i), out);
}

void findCanvases(const SceneObject& o, std::vector<Canvas*>& out) {
  if (!o.activeInHierarchy()) return;
  if (auto* c = o.getComponent<Canvas>(); c && c->enabled()) {
    out.push_back(c);
    return;  // nested canvases draw with their root
  }
  for (std::size_t i = 0; i < o.childCount(); ++i) findCanvases(o.child(i), out);
}
}  // namespace

std::vector<Graphic*> Canvas::graphicsInDrawOrder() const {
  std::vector<Graphic*> out;
  collect(sceneObject(), out);
  return out;
}

std::vector<Canvas*> Canvas::rootCanvases() {
  std::vector<Canvas*> out;
  Runtime* rt = Runtime::currentOrNull();
  if (!rt) return out;
  Scene& scene = rt->scene();
  for (std::size_t i = 0; i < scene.rootCount(); ++i) findCanvases(scene.root(i), out);
  // The sort is stable, so canvases with equal orders keep their hierarchy order: 5, 0, 0 becomes
  // 0, 0, 5 with the two zeros unswapped.
  std::stable_sort(out.begin(), out.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

}  // namespace morvane::engine
