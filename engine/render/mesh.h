#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace morvane::engine {

// One vertex of a UI mesh: every channel a UI graphic can fill.
struct UIVertex {
  Vec3 position;
  Color color{1, 1, 1, 1};
  Vec4 uv0, uv1, uv2, uv3;
  Vec3 normal{0, 0, -1};
  Vec4 tangent{1, 0, 0, -1};
  friend bool operator==(const UIVertex&, const UIVertex&) = default;
};

// A built mesh: vertices and a triangle list (three indices per triangle).
struct Mesh {
  std::vector<UIVertex> vertices;
  std::vector<int> triangles;
  void clear() {
    vertices.clear();
    triangles.clear();
  }
};

}  // namespace morvane::engine
