#include "engine/render/snapshot.h"

#include <optional>

#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
std::optional<Rect> clipOf(const Graphic& g) {
  std::optional<Rect> clip;
  for (const SceneObject* o = g.sceneObject().parent(); o; o = o->parent()) {
    auto* mask = o->getComponent<RectMask>();
    if (!mask || !mask->isActiveAndEnabled()) continue;
    auto* e = o->getComponent<UIElement>();
    if (!e) continue;
    const Rect r = e->worldRect();
    if (!clip) {
      clip = r;
    } else {
      const float x0 = std::max(clip->x, r.x), y0 = std::max(clip->y, r.y);
      const float x1 = std::min(clip->xMax(), r.xMax()), y1 = std::min(clip->yMax(), r.yMax());
      clip = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
  }
  return clip;
}

Color tintOf(const Graphic& g) {
  for (Button* b : g.sceneObject().getComponents<Button>())
    if (b->isActiveAndEnabled() && (!b->targetGraphic || b->targetGraphic == &g))
      return b->stateColor();
  return {1, 1, 1, 1};
}
}  // namespace

RenderTarget renderCanvases(Color background) {
  const Vec2 screen = Canvas::screenSize();
  RenderTarget target(static_cast<int>(screen.x), static_cast<int>(screen.y), background);
  Rasterizer raster(target);
  for (Canvas* canvas : Canvas::rootCanvases()) {
    canvas->refresh();
    for (Graphic* g : canvas->graphicsInDrawOrder()) {
      Mesh mesh = g->buildMesh();
      if (mesh.vertices.empty()) continue;
      const Affine2D m = g->element().localToWorld();
      for (UIVertex& v : mesh.vertices) {
        const Vec2 p = m.apply({v.position.x, v.position.y});
        v.position = {p.x, p.y, v.position.z};
      }
      raster.drawMesh(mesh, g->mainTexture(), StencilState::fromMaterial(g->material.get()),
                      clipOf(*g), CanvasGroup::alphaOf(g->sceneObject()), tintOf(*g));
    }
  }
  return target;
}

bool writeSnapshot(const std::string& path, std::string& error) {
  return writePng(renderCanvases(), path, error);
}

}  // namespace morvane::engine
