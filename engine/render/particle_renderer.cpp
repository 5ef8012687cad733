/*
 * Turns particles into a mesh of textured quads in world units. Each renderer makes sure its
 * object has a UI element on creation, and the mesh builder takes its transform from that element,
 * falling back to a default one.
 */
#include "engine/render/particle_renderer.h"

#include "engine/render/vertex_helper.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

void Renderer::onCreate() {
  if (!sceneObject().getComponent<UIElement>()) sceneObject().addComponent<UIElement>();
}

Mesh ParticleRenderer::buildWorldMesh() const {
  VertexHelper vh;
  const UIElement* element = sceneObject().getComponent<UIElement>();
  const Affine2D toWorld = element ? element->localToWorld() : Affine2D{};
  for (const Particle& p : particles) {
    const float h = p.size / 2;
    // Clockwise from the lower left, matching uvs by index. Size 10 at (3, 4) spans x -2 to 8, y
    // -1 to 9.
    const Vec2 corners[4] = {{p.position.x - h, p.position.y - h},
                             {p.position.x - h, p.position.y + h},
                             {p.position.x + h, p.position.y + h},
                             {p.position.x + h, p.position.y - h}};
    const Vec4 uvs[4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
    UIVertex q[4];
    for (int i = 0; i < 4; ++i) {
      const Vec2 w = toWorld.apply(corners[i]);
      q[i].position = {w.x, w.y, 0};
      q[i].color = p.color;
      q[i].uv0 = uvs[i];
    }
    vh.addUIVertexQuad(q);
  }
  return vh.take();
}

}  // namespace morvane::engine
