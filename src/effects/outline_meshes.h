#pragma once

#include <vector>

#include "engine/math.h"
#include "engine/render/mesh_modifier.h"
#include "engine/render/vertex_helper.h"

namespace morvane {

// Grows every triangle of a graphic's mesh outward by the outline width and records in the spare
// vertex channels what the outline shader reads: the glyph's texture rectangle, colour and width.
class UITextureOutline : public engine::MeshModifier {
 public:
  engine::Color OutlineColor{0, 0, 0, 1};
  float OutlineWidth = 0;
  // Split colour for the channels; only the refresh updates them, so colour edits wait for it.
  engine::Vec2 OutlineColorRG;
  engine::Vec4 OutlineColorBA;

  void _Refresh();
  void modifyMesh(engine::VertexHelper& vh) override;
};

// A line A*x + B*y + C = 0.
struct LineParams {
  float A = 0, B = 0, C = 0;
  friend bool operator==(LineParams, LineParams) = default;
};
LineParams linePara(engine::Vec3 p1, engine::Vec3 p2);
engine::Vec3 crossPoint(LineParams l1, LineParams l2);

// Replaces a graphic's mesh by thick segments added one by one, each end cut horizontally,
// vertically or joined towards a join point; the vertices carry the line for the line shader.
class CornerLine : public engine::MeshModifier {
 public:
  enum E_JOIN_TYPE { End_H = 0, End_V = 1, Join = 2 };
  struct JoinVerts {
    engine::Vec3 pos;
    float width = 0;
  };
  // The flag value that also asks for the mesh to be rebuilt.
  static constexpr int kRebuildFlag = 9999;

  engine::Color LineColor{0, 0, 0, 1};
  float LineWidth = 4;
  engine::Vec3 camPos;
  std::vector<JoinVerts> listLinkVerts;
  bool meshDirty = false;

  void AddLine(engine::Vec3 p1, int type1, engine::Vec3 join1, engine::Vec2 corner1,
               engine::Vec3 p2, int type2, engine::Vec3 join2, engine::Vec2 corner2, int addFlag);
  void modifyMesh(engine::VertexHelper& vh) override;

 private:
  void AddJoinVert(engine::Vec3 p, engine::Vec3 join, engine::Vec2 corner, int type, float w,
                   LineParams line);
};

}  // namespace morvane
