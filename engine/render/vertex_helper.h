#pragma once

#include <cstddef>

#include "engine/render/mesh.h"

namespace morvane::engine {

// Builds a UI mesh: graphics add vertices and triangles, mesh modifiers then read and rewrite
// them. Vertex indices are positions in the vertex list.
class VertexHelper {
 public:
  VertexHelper() = default;
  explicit VertexHelper(Mesh mesh) : mesh_(std::move(mesh)) {}

  int currentVertCount() const { return static_cast<int>(mesh_.vertices.size()); }
  int currentIndexCount() const { return static_cast<int>(mesh_.triangles.size()); }
  void clear() { mesh_.clear(); }

  void addVert(const UIVertex& v) { mesh_.vertices.push_back(v); }
  void addVert(Vec3 position, Color color, Vec4 uv0) {
    UIVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    mesh_.vertices.push_back(v);
  }
  void addTriangle(int a, int b, int c) {
    mesh_.triangles.insert(mesh_.triangles.end(), {a, b, c});
  }
  // Four vertices in order bottom-left, top-left, top-right, bottom-right; two triangles.
  void addUIVertexQuad(const UIVertex (&quad)[4]) {
    const int start = currentVertCount();
    for (const auto& v : quad) addVert(v);
    addTriangle(start, start + 1, start + 2);
    addTriangle(start + 2, start + 3, start);
  }
  UIVertex getUIVertex(int index) const {
    return mesh_.vertices.at(static_cast<std::size_t>(index));
  }
  void setUIVertex(const UIVertex& v, int index) {
    mesh_.vertices.at(static_cast<std::size_t>(index)) = v;
  }

  const Mesh& mesh() const { return mesh_; }
  Mesh& mesh() { return mesh_; }
  Mesh take() { return std::move(mesh_); }

 private:
  Mesh mesh_;
};

}  // namespace morvane::engine
