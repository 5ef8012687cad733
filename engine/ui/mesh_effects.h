#pragma once

#include <initializer_list>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/render/mesh_modifier.h"

namespace morvane::engine {

class VertexHelper;

// A drop shadow: a copy of the graphic's mesh moved by `effectDistance` in `effectColor` (its
// alpha times the vertex alpha), drawn under the mesh.
class Shadow : public Component, public MeshModifier {
 public:
  Shadow() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Shadow"; }
  Color effectColor{0, 0, 0, 0.5f};
  Vec2 effectDistance{1, -1};
  void modifyMesh(VertexHelper& vh) override;

 protected:
  // Puts one copy of the mesh per offset, in the colour, before the mesh itself.
  static void drawCopiesUnder(VertexHelper& vh, std::initializer_list<Vec2> offsets, Color color);
};

// An outline: four shadow copies at the corners of `effectDistance`.
class Outline : public Shadow {
 public:
  std::string typeName() const override { return "Outline"; }
  void modifyMesh(VertexHelper& vh) override;
};

}  // namespace morvane::engine
