#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/render/mesh_modifier.h"
#include "engine/render/vertex_helper.h"
#include "engine/ui/camera.h"

namespace morvane::engine {
class Canvas;
class Graphic;
class Material;
}  // namespace morvane::engine

namespace morvane {

// Makes the canvas pass the vertex channels the outline and line shaders read (uv1, uv2, uv3,
// normal, tangent), adding those it lacks; a null canvas is left alone.
void passOutlineChannels(engine::Canvas* canvas);
// Sets the material's shader again to the one found under its name (a material a bundle brings
// is bound to the running engine's shader that way); no graphic or material: nothing.
void reresolveShader(engine::Graphic* graphic);

// Grows every triangle of a graphic's mesh outward by the outline width and records in the spare
// vertex channels what the outline shader reads: the glyph's texture rectangle, colour and width.
class UITextureOutline : public engine::Component, public engine::MeshModifier {
 public:
  static constexpr const char* kOutlineShader = "UI/ui_text_outline";
  UITextureOutline() : Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "UITextureOutline"; }

  engine::Color OutlineColor{0, 0, 0, 1};
  float OutlineWidth = 0;
  // Split colour for the channels; only the refresh updates them, so colour edits wait for it.
  engine::Vec2 OutlineColorRG;
  engine::Vec4 OutlineColorBA;

  void _Refresh();
  void modifyMesh(engine::VertexHelper& vh) override;

 protected:
  // Re-resolves the graphic's shader when it is the outline shader.
  void onCreate() override;
  // The first time: the canvas' channels, then the refresh.
  void onEnable() override;

 private:
  bool enabledOnce_ = false;
};

// Gives the graphic on its object a new material with one of the two outline shaders, once, on
// creation (a template's otype counts as set before it).
class GraphicOutline : public engine::Component {
 public:
  enum OutlineType { Raw = 0, Out = 1 };
  static constexpr const char* kRawShader = "UI/ui_outline_etc1";
  static constexpr const char* kOutShader = "UI/ui_outline_bottom_etc1";
  GraphicOutline() : Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "GraphicOutline"; }

  int otype = Raw;
  // The creation step: any otype but Raw and Out leaves the graphic alone. Run again (by a
  // template, once its otype is set) it first undoes its earlier pass, so the graphic sees one.
  void AssignShader();

 protected:
  void onCreate() override { AssignShader(); }

 private:
  bool assigned_ = false;
  std::shared_ptr<engine::Material> before_;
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
class CornerLine : public engine::Component, public engine::MeshModifier {
 public:
  CornerLine() : Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "CornerLine"; }

  enum E_JOIN_TYPE { End_H = 0, End_V = 1, Join = 2 };
  struct JoinVerts {
    engine::Vec3 pos;
    float width = 0;
  };
  // The flag value that also asks for the mesh to be rebuilt.
  static constexpr int kRebuildFlag = 9999;

  engine::Ref<engine::Camera> UICam;
  engine::Color LineColor{0, 0, 0, 1};
  float LineWidth = 4;
  engine::Vec3 camPos;
  std::vector<JoinVerts> listLinkVerts;
  // Asked for a rebuild (the graphic builds its mesh when drawn); cleared by the mesh hook.
  bool meshDirty = false;

  void AddLine(engine::Vec3 p1, int type1, engine::Vec3 join1, engine::Vec2 corner1,
               engine::Vec3 p2, int type2, engine::Vec3 join2, engine::Vec2 corner2, int addFlag);
  // camPos from the UI camera (when set): the graphic's screen point relative to the screen
  // centre; marks the mesh for rebuilding.
  void Refresh();
  void modifyMesh(engine::VertexHelper& vh) override;

 protected:
  // The first time: the canvas' channels, then Refresh.
  void onEnable() override;

 private:
  bool enabledOnce_ = false;
  void AddJoinVert(engine::Vec3 p, engine::Vec3 join, engine::Vec2 corner, int type, float w,
                   LineParams line);
};

}  // namespace morvane
