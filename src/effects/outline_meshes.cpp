/*
 * Rewrites a graphic's mesh in modifyMesh, either growing its triangles for an outline or
 * replacing them by line quads, and packs the shader's inputs into spare vertex channels. The
 * first enable asks the canvas to pass those channels and then refreshes. For outlines, _Refresh
 * splits the colour that modifyMesh copies into the vertices. For lines, AddLine stores four link
 * vertices a segment through AddJoinVert, and modifyMesh makes two triangles of each four.
 * GraphicOutline leaves the mesh alone and swaps the material.
 */
#include "src/effects/outline_meshes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "engine/assets/material.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_element.h"

namespace morvane {

using engine::UIVertex;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

namespace {

// The smallest positive float, so abs(x) < kTinyFloat holds for zero alone: the checks below are
// exact zero tests, not tolerances.
constexpr float kTinyFloat = std::numeric_limits<float>::denorm_min();

Vec2 xy(Vec3 v) {
  return {v.x, v.y};
}
Vec2 uvOf(const UIVertex& v) {
  return {v.uv0.x, v.uv0.y};
}
Vec2 normalisedOr0(Vec2 v) {
  const float len = v.length();
  return len > 0 ? v * (1.0f / len) : Vec2{};
}

// Moves each corner by w away from the centre on both axes and extends the texture coordinates at
// the same rate. With w = 2, corners (0,0), (10,0), (10,10) and uvs (0,0), (1,0), (1,1), the first
// corner goes to (-2,-2) with uv (-0.2,-0.2) and the last to (12,12) with uv (1.2,1.2).
void outlineTriangle(UIVertex (&tri)[3], float w, Vec4 colorBA, Vec2 colorRG) {
  const Vec2 pA = xy(tri[0].position), pB = xy(tri[1].position), pC = xy(tri[2].position);
  const Vec2 tA = uvOf(tri[0]), tB = uvOf(tri[1]), tC = uvOf(tri[2]);
  // The middle of the bounding box, not the centroid: both halves of an upright quad share it and
  // so grow alike.
  const Vec2 centre{(std::min({pA.x, pB.x, pC.x}) + std::max({pA.x, pB.x, pC.x})) / 2,
                    (std::min({pA.y, pB.y, pC.y}) + std::max({pA.y, pB.y, pC.y})) / 2};
  const Vec2 d1 = normalisedOr0(pB - pA), d2 = normalisedOr0(pC - pB);
  // A triangle may start with either side of its quad, so the flatter of its first two edges
  // serves as the X axis.
  const bool firstEdgeHorizontal = std::abs(d1.x) > std::abs(d2.x);
  const Vec2 X = firstEdgeHorizontal ? pB - pA : pC - pB;
  const Vec2 Y = firstEdgeHorizontal ? pC - pB : pB - pA;
  const Vec2 UX = firstEdgeHorizontal ? tB - tA : tC - tB;
  const Vec2 UY = firstEdgeHorizontal ? tC - tB : tB - tA;
  const Vec2 uvMin{std::min({tA.x, tB.x, tC.x}), std::min({tA.y, tB.y, tC.y})};
  const Vec2 uvMax{std::max({tA.x, tB.x, tC.x}), std::max({tA.y, tB.y, tC.y})};
  // The edge may run left or down; the sign turns an offset along the axis into one along the
  // edge.
  const float sx = X.x > 0 ? 1.0f : -1.0f;
  const float sy = Y.y > 0 ? 1.0f : -1.0f;
  // A degenerate edge adds no texture offset rather than dividing by zero.
  const Vec2 uPerX = X.length() > 0 ? UX * (1.0f / X.length()) : Vec2{};
  const Vec2 uPerY = Y.length() > 0 ? UY * (1.0f / Y.length()) : Vec2{};
  for (auto& v : tri) {
    const float ox = v.position.x > centre.x ? w : -w;
    const float oy = v.position.y > centre.y ? w : -w;
    v.position.x += ox;
    v.position.y += oy;
    const Vec2 uvShift = uPerX * (ox * sx) + uPerY * (oy * sy);
    v.uv0.x += uvShift.x;
    v.uv0.y += uvShift.y;
    // The texture rectangle was taken before the shift, so it still bounds the original glyph.
    v.uv1 = {uvMin.x, uvMin.y, 0, 0};
    v.uv2 = {uvMax.x, uvMax.y, 0, 0};
    v.uv3 = {colorRG.x, colorRG.y, 0, 0};
    v.normal = {0, 0, w};
    v.tangent = colorBA;
  }
}

// Vertices reused for every mesh (one UI thread builds meshes).
std::vector<UIVertex>& outlineScratch() {
  static std::vector<UIVertex> scratch;
  return scratch;
}
std::vector<UIVertex>& cornerLineScratch() {
  static std::vector<UIVertex> scratch;
  return scratch;
}

// Plugs (x, y, z + 1) into the line, the side test of the centre line.
float sideOf(LineParams m, Vec3 p) {
  // For z = 0 this is A*x + B*y + C: zero on the line, with opposite signs on its two sides.
  return m.A * p.x + m.B * p.y + m.C * (p.z + 1);
}

engine::Graphic* graphicOf(const engine::Component& c) {
  return c.sceneObject().getComponent<engine::Graphic>();
}

}  // namespace

void passOutlineChannels(engine::Canvas* canvas) {
  using engine::ShaderChannels;
  if (!canvas) return;
  // Or-ing keeps the channels that others have already asked for.
  canvas->additionalShaderChannels = canvas->additionalShaderChannels | ShaderChannels::TexCoord1 |
                                     ShaderChannels::TexCoord2 | ShaderChannels::TexCoord3 |
                                     ShaderChannels::Normal | ShaderChannels::Tangent;
}

void reresolveShader(engine::Graphic* graphic) {
  // Shaders are known to the engine by name, so the one found under the name is that name.
  if (graphic && graphic->material) graphic->material->setShader(graphic->material->shader());
}

void UITextureOutline::onCreate() {
  engine::Graphic* graphic = graphicOf(*this);
  if (graphic && graphic->material && graphic->material->shader() == kOutlineShader)
    reresolveShader(graphic);
}

void UITextureOutline::onEnable() {
  if (enabledOnce_) return;
  enabledOnce_ = true;
  if (engine::Graphic* graphic = graphicOf(*this)) passOutlineChannels(graphic->canvas());
  _Refresh();
}

void GraphicOutline::AssignShader() {
  engine::Graphic* graphic = graphicOf(*this);
  if (!graphic) return;
  // A second run starts from the material saved by the first, so before_ never holds one made here
  // and an otype other than Raw or Out ends with the original.
  if (assigned_)
    graphic->material = before_;
  else
    before_ = graphic->material;
  assigned_ = true;
  if (otype == Raw) graphic->material = std::make_shared<engine::Material>(kRawShader);
  if (otype == Out) graphic->material = std::make_shared<engine::Material>(kOutShader);
}

void UITextureOutline::_Refresh() {
  // Red and green travel in uv3, blue and alpha in the tangent's z and w.
  OutlineColorRG = {OutlineColor.r, OutlineColor.g};
  OutlineColorBA = {0, 0, OutlineColor.b, OutlineColor.a};
}

void UITextureOutline::modifyMesh(engine::VertexHelper& vh) {
  // The triangle stream: three vertices per triangle, as the triangle list gives them.
  auto& stream = outlineScratch();
  stream.clear();
  const auto& mesh = vh.mesh();
  if (mesh.triangles.empty()) {
    stream = mesh.vertices;
  } else {
    // Shared vertices are duplicated, because each triangle moves its own corners.
    for (int index : mesh.triangles) stream.push_back(mesh.vertices.at(index));
  }
  // Drops an incomplete last triangle: 8 vertices become 6.
  const std::size_t complete = stream.size() / 3 * 3;
  stream.resize(complete);
  for (std::size_t i = 0; i < complete; i += 3) {
    UIVertex tri[3] = {stream[i], stream[i + 1], stream[i + 2]};
    outlineTriangle(tri, OutlineWidth, OutlineColorBA, OutlineColorRG);
    std::copy(std::begin(tri), std::end(tri), stream.begin() + static_cast<std::ptrdiff_t>(i));
  }
  vh.clear();
  for (std::size_t i = 0; i < stream.size(); ++i) vh.addVert(stream[i]);
  for (int i = 0; i + 2 < static_cast<int>(stream.size()); i += 3) vh.addTriangle(i, i + 1, i + 2);
}

LineParams linePara(Vec3 p1, Vec3 p2) {
  // A is 0 for a horizontal line (or two equal points) and 1 otherwise, which AddJoinVert relies
  // on. Points (0,2) and (4,4) give {1, -2, 4}, and both satisfy x - 2y + 4 = 0.
  if (std::abs(p1.y - p2.y) < kTinyFloat) return {0, 1, -p2.y};
  return {1, (p2.x - p1.x) / (p1.y - p2.y), p1.y * (p1.x - p2.x) / (p1.y - p2.y) - p1.x};
}

Vec3 crossPoint(LineParams l1, LineParams l2) {
  const float d = l1.A * l2.B - l1.B * l2.A;
  // Parallel lines have no single crossing, so the origin is returned; y = 2 and x = 3 give d = -1
  // and the point (3,2).
  if (std::abs(d) < kTinyFloat) return {};
  return {(l1.B * l2.C - l1.C * l2.B) / d, (l1.C * l2.A - l1.A * l2.C) / d, 0};
}

void CornerLine::AddLine(Vec3 p1, int type1, Vec3 join1, Vec2 corner1, Vec3 p2, int type2,
                         Vec3 join2, Vec2 corner2, int addFlag) {
  // Flag 0 empties the set without marking the mesh, so a set of one segment still needs Refresh.
  if (addFlag == 0) listLinkVerts.clear();
  // An end's type, join and corner are swapped along with its point, so each cut stays at its own
  // end.
  if (p1.x > p2.x || p1.y > p2.y) {
    std::swap(p1, p2);
    std::swap(type1, type2);
    std::swap(join1, join2);
    std::swap(corner1, corner2);
  }
  const LineParams line = linePara(p1, p2);
  const float w = LineWidth + 2;
  // The order matters: modifyMesh reads each four as the pair at p1 followed by the pair at p2.
  AddJoinVert(p1, join1, corner1, type1, w, line);
  AddJoinVert(p2, join2, corner2, type2, w, line);
  if (addFlag == kRebuildFlag) meshDirty = true;
}

void CornerLine::onEnable() {
  if (enabledOnce_) return;
  enabledOnce_ = true;
  if (engine::Graphic* graphic = graphicOf(*this)) passOutlineChannels(graphic->canvas());
  Refresh();
}

void CornerLine::Refresh() {
  if (engine::Camera* camera = UICam.get()) {
    // The graphic's position is its pivot, where its local origin lies.
    const auto* element = sceneObject().getComponent<engine::UIElement>();
    const Vec2 world = element ? element->localPointToWorld({0, 0}) : Vec2{};
    const Vec3 screen = camera->worldToScreenPoint({world.x, world.y, 0});
    // Moves the origin to the screen centre: on 1280 x 720, screen point (640,360) becomes (0,0).
    // Without a camera camPos keeps its last value.
    camPos = {screen.x - static_cast<float>(camera->pixelWidth()) / 2,
              screen.y - static_cast<float>(camera->pixelHeight()) / 2, screen.z};
  }
  meshDirty = true;
}

void CornerLine::AddJoinVert(Vec3 p, Vec3 join, Vec2 corner, int type, float w, LineParams L) {
  // The length of the line's normal, which converts between distance across the line and the value
  // of A*x + B*y + C.
  const float r = std::sqrt(L.A * L.A + L.B * L.B);
  Vec3 first, second;
  switch (type) {
    case End_H: {
      // With A = 1, sliding r * w along x crosses the full thickness w. At 45 degrees and w = 6
      // that is about 8.49; corner.x = 0 puts the two vertices 4.24 to either side, and 1 puts
      // them at -8.49 and 0.
      const float t = r * w;
      first = p + Vec3{-1, 0, 0} * ((corner.x + 1) * 0.5f * t);
      second = p + Vec3{-1, 0, 0} * ((corner.x - 1) * 0.5f * t);
      break;
    }
    case End_V: {
      // The same cut along y is divided by |B|, so this type is for lines with some horizontal
      // run.
      const float t = r * w / std::abs(L.B);
      first = p + Vec3{0, -1, 0} * ((corner.y + 1) * 0.5f * t);
      second = p + Vec3{0, -1, 0} * ((corner.y - 1) * 0.5f * t);
      break;
    }
    case Join: {
      const LineParams J = linePara(p, join);
      const bool steep = L.A > 0.5f;
      const float k = steep ? corner.x : corner.y;
      // Adding k * w to C shifts the line towards -x, or towards -y when it is horizontal; the
      // vertex is where that shifted line meets the one from p to join.
      first = crossPoint(J, {L.A, L.B, L.C + k * w}) +
              (steep ? Vec3{0, -2 * corner.y, 0} : Vec3{-2 * corner.x, 0, 0});
      second = p;
      break;
    }
    default:
      break;
  }
  // Half the thickness in the scale of the line equation, where a point at distance w / 2 has the
  // value r * w / 2.
  const float width = r * 0.5f * w;
  // Two vertices are added even for an unknown type, which keeps the groups of four aligned.
  listLinkVerts.push_back({first, width});
  listLinkVerts.push_back({second, width});
}

void CornerLine::modifyMesh(engine::VertexHelper& vh) {
  meshDirty = false;
  // Without a whole segment the graphic keeps the mesh it came with.
  if (listLinkVerts.size() < 4) return;
  auto& stream = cornerLineScratch();
  stream.clear();
  for (std::size_t g = 0; g + 4 <= listLinkVerts.size(); g += 4) {
    const Vec3 P = listLinkVerts[g].pos, Q = listLinkVerts[g + 1].pos;
    const LineParams M =
        linePara((P + Q) * 0.5f, (listLinkVerts[g + 2].pos + listLinkVerts[g + 3].pos) * 0.5f);
    const float sideP = sideOf(M, P), sideR = sideOf(M, listLinkVerts[g + 2].pos);
    // P and R must lie on the same side of the centre line, or the quad would cross itself. The
    // swap is made in the stored list, so later builds find the order right.
    if ((sideP > 0 && sideR < 0) || (sideP < 0 && sideR > 0)) {
      std::swap(listLinkVerts[g + 2], listLinkVerts[g + 3]);
    }
    const Vec3 R = listLinkVerts[g + 2].pos, S = listLinkVerts[g + 3].pos;
    const float halfWidth = listLinkVerts[g].width;
    for (Vec3 pos : {P, Q, R, R, S, Q}) {
      UIVertex v;
      v.position = pos;
      v.normal = {0, 0, 0};
      v.tangent = {0, 0, camPos.x, camPos.y};
      v.color = LineColor;
      v.uv0 = {1, 0, 0, 0};
      v.uv1 = {M.A, M.B, 0, 0};
      v.uv2 = {M.C, halfWidth, 0, 0};
      v.uv3 = {0, 0, 0, 0};
      stream.push_back(v);
    }
  }
  vh.clear();
  for (const auto& v : stream) vh.addVert(v);
  for (int i = 0; i + 2 < static_cast<int>(stream.size()); i += 3) vh.addTriangle(i, i + 1, i + 2);
}

}  // namespace morvane
