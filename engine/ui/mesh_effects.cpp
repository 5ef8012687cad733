/*
 * Builds drop shadows and outlines by rewriting a graphic's mesh: both modifiers pass a list of
 * offsets to one shared routine, which writes the tinted copies first and the unchanged mesh last,
 * so it is drawn on top.
 */
#include "engine/ui/mesh_effects.h"

#include <initializer_list>

#include "engine/render/vertex_helper.h"

namespace morvane::engine {

void Shadow::drawCopiesUnder(VertexHelper& vh, std::initializer_list<Vec2> offsets, Color color) {
  const Mesh original = vh.take();
  const int count = static_cast<int>(original.vertices.size());
  Mesh& out = vh.mesh();
  int start = 0;
  auto append = [&](Vec2 offset, bool tinted) {
    for (UIVertex v : original.vertices) {
      v.position.x += offset.x;
      v.position.y += offset.y;
      if (tinted) v.color = {color.r, color.g, color.b, color.a * v.color.a};
      out.vertices.push_back(v);
    }
    for (int index : original.triangles) out.triangles.push_back(index + start);
    // Indices must skip the vertices already written: with 4 vertices per copy, index 2 becomes 6
    // in the second.
    start += count;
  };
  for (Vec2 offset : offsets) append(offset, true);
  append({0, 0}, false);
}

void Shadow::modifyMesh(VertexHelper& vh) {
  drawCopiesUnder(vh, {effectDistance}, effectColor);
}

void Outline::modifyMesh(VertexHelper& vh) {
  const Vec2 d = effectDistance;
  drawCopiesUnder(vh, {{d.x, d.y}, {d.x, -d.y}, {-d.x, d.y}, {-d.x, -d.y}}, effectColor);
}

}  // namespace morvane::engine
