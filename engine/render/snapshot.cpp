/*
 * Turns the live UI into an ordered series of draws and, on request, into an image or PNG. For
 * each root canvas, its object tree is flattened into a list of items, sorted, and each item's
 * mesh, texture, stencil, clip and colour state passed to a callback. The image path plugs a
 * Rasterizer into that callback, so both share one traversal.
 */
#include "engine/render/snapshot.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/render/particle_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
// Starts at the parent, so a mask on the graphic's own object does not clip it. No result means
// unclipped; masks that don't overlap give a zero-sized rectangle instead. Spans 0..100 and
// 60..160 leave x 60, width 40.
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

// The scissor shader of progress bars draws its graphic from the left edge up to the fraction
// "_Range" of its width.
std::optional<Rect> scissorOf(const Graphic& g, std::optional<Rect> clip) {
  const Material* m = g.material.get();
  if (!m || m->shader() != "UI/scissor_rect") return clip;
  Rect r = g.element().worldRect();
  // Only the width shrinks, so the left edge stays put: width 200 at 0.25 leaves 50.
  r.width *= std::clamp(m->getFloat("_Range"), 0.0f, 1.0f);
  if (!clip) return r;
  const float x0 = std::max(clip->x, r.x), y0 = std::max(clip->y, r.y);
  const float x1 = std::min(clip->xMax(), r.xMax()), y1 = std::min(clip->yMax(), r.yMax());
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Searches only the graphic's own object; the first active button that targets this graphic, or
// has no target, decides.
Color tintOf(const Graphic& g) {
  for (Button* b : g.sceneObject().getComponents<Button>())
    if (b->isActiveAndEnabled() && (!b->targetGraphic || b->targetGraphic == &g))
      return b->stateColor();
  return {1, 1, 1, 1};
}

// One graphic or renderer of a root canvas with the order it sorts by.
struct DrawItem {
  int order = 0;
  Graphic* graphic = nullptr;
  Renderer* renderer = nullptr;
};

// Parents are added before their children, and an inactive object drops its whole subtree. The
// order is passed by value, so a nested canvas's override reaches its descendants but not its
// siblings. Renderers sort by their own order instead.
void collectDraws(const SceneObject& o, int order, bool root, std::vector<DrawItem>& out) {
  if (!o.activeInHierarchy()) return;
  if (auto* c = o.getComponent<Canvas>(); !root && c && c->enabled() && c->overrideSorting)
    order = c->sortingOrder;
  for (std::size_t i = 0; i < o.componentCount(); ++i) {
    Component& c = o.component(i);
    if (!c.enabled() || c.destroyPending()) continue;
    if (auto* g = dynamic_cast<Graphic*>(&c)) out.push_back({order, g, nullptr});
    if (auto* r = dynamic_cast<Renderer*>(&c)) out.push_back({r->sortingOrder, nullptr, r});
  }
  for (std::size_t i = 0; i < o.childCount(); ++i) collectDraws(o.child(i), order, false, out);
}
}  // namespace

void forEachCanvasDraw(const std::function<void(const CanvasDraw&)>& draw) {
  CanvasDraw d;
  for (Canvas* canvas : Canvas::rootCanvases()) {
    canvas->refresh();
    std::vector<DrawItem> items;
    collectDraws(canvas->sceneObject(), canvas->sortingOrder, true, items);
    // Must be stable: items of equal order keep the tree order they were collected in.
    std::stable_sort(items.begin(), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.order < b.order; });
    for (const DrawItem& item : items) {
      if (Renderer* r = item.renderer) {
        d.mesh = r->buildWorldMesh();
        if (d.mesh.vertices.empty()) continue;
        d.texture = r->mainTexture();
        d.stencil = StencilState::fromMaterial(r->material.get());
        // The same CanvasDraw serves every item, so a clip left by an earlier graphic would
        // otherwise carry over.
        d.clip.reset();
        d.alpha = 1;
        d.tint = {1, 1, 1, 1};
        draw(d);
        continue;
      }
      Graphic* g = item.graphic;
      d.mesh = g->buildMesh();
      if (d.mesh.vertices.empty()) continue;
      const Affine2D m = g->element().localToWorld();
      // The rasterizer takes positions in target pixels, so local vertices are transformed here; z
      // is kept.
      for (UIVertex& v : d.mesh.vertices) {
        const Vec2 p = m.apply({v.position.x, v.position.y});
        v.position = {p.x, p.y, v.position.z};
      }
      d.texture = g->mainTexture();
      d.stencil = StencilState::fromMaterial(g->material.get());
      d.clip = scissorOf(*g, clipOf(*g));
      d.alpha = CanvasGroup::alphaOf(g->sceneObject());
      d.tint = tintOf(*g);
      draw(d);
    }
  }
}

RenderTarget renderCanvases(Color background) {
  const Vec2 screen = Canvas::screenSize();
  RenderTarget target(static_cast<int>(screen.x), static_cast<int>(screen.y), background);
  // One target serves all draws, so stencil values written by one mesh are tested by later ones,
  // even across canvases.
  Rasterizer raster(target);
  forEachCanvasDraw([&](const CanvasDraw& d) {
    raster.drawMesh(d.mesh, d.texture, d.stencil, d.clip, d.alpha, d.tint);
  });
  return target;
}

bool writeSnapshot(const std::string& path, std::string& error) {
  return writePng(renderCanvases(), path, error);
}

}  // namespace morvane::engine
