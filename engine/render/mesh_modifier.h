#pragma once

namespace morvane::engine {

class VertexHelper;

// Implemented by components that rewrite the mesh of a graphic on the same scene object
// (outlines, shadows, gradients, effects). They run in component order after the graphic has
// built its mesh.
class MeshModifier {
 public:
  virtual ~MeshModifier() = default;
  virtual void modifyMesh(VertexHelper& vh) = 0;
};

}  // namespace morvane::engine
