#include "src/effects/outline_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvane {
namespace {

using engine::UIVertex;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using engine::VertexHelper;

// One glyph quad at (0,0)-(10,10) sampling the texture rectangle (0.2,0.5)-(0.4,0.7).
VertexHelper glyphQuad() {
  VertexHelper vh;
  const Vec3 pos[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  const Vec2 uv[4] = {{0.2f, 0.5f}, {0.2f, 0.7f}, {0.4f, 0.7f}, {0.4f, 0.5f}};
  UIVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i].position = pos[i];
    quad[i].uv0 = {uv[i].x, uv[i].y, 0, 0};
    quad[i].color = {0.5f, 0.5f, 0.5f, 1};
  }
  vh.addUIVertexQuad(quad);
  return vh;
}

TEST(UITextureOutline, GlyphQuadGrowsByTheWidthOnEverySideWithItsTextureRectangle) {
  struct Row {
    Vec2 pos, uv;
  };
  // Width 1 on a 10-unit quad whose texture rectangle is 0.2 wide: uv grows by 0.02.
  const std::vector<Row> expected = {
      {{-1, -1}, {0.18f, 0.48f}}, {{-1, 11}, {0.18f, 0.72f}}, {{11, 11}, {0.42f, 0.72f}},
      {{11, 11}, {0.42f, 0.72f}}, {{11, -1}, {0.42f, 0.48f}}, {{-1, -1}, {0.18f, 0.48f}},
  };
  auto vh = glyphQuad();
  UITextureOutline outline;
  outline.OutlineWidth = 1;
  outline.OutlineColor = {0.1f, 0.2f, 0.3f, 0.4f};
  outline._Refresh();
  outline.modifyMesh(vh);
  ASSERT_EQ(vh.currentVertCount(), 6);
  ASSERT_EQ(vh.mesh().triangles, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const UIVertex v = vh.getUIVertex(i);
    EXPECT_FLOAT_EQ(v.position.x, expected[i].pos.x);
    EXPECT_FLOAT_EQ(v.position.y, expected[i].pos.y);
    EXPECT_NEAR(v.uv0.x, expected[i].uv.x, 1e-6);
    EXPECT_NEAR(v.uv0.y, expected[i].uv.y, 1e-6);
    EXPECT_EQ(v.uv1, (Vec4{0.2f, 0.5f, 0, 0}));
    EXPECT_EQ(v.uv2, (Vec4{0.4f, 0.7f, 0, 0}));
    EXPECT_EQ(v.uv3, (Vec4{0.1f, 0.2f, 0, 0}));
    EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(v.tangent, (Vec4{0, 0, 0.3f, 0.4f}));
    EXPECT_EQ(v.color, (engine::Color{0.5f, 0.5f, 0.5f, 1}));
  }
}

TEST(UITextureOutline, ZeroWidthKeepsGeometryButFillsChannelsAndColourWaitsForRefresh) {
  auto vh = glyphQuad();
  const auto before = vh.mesh();
  UITextureOutline outline;
  outline._Refresh();
  outline.OutlineColor = {1, 1, 1, 1};  // not refreshed: channels keep opaque black
  outline.modifyMesh(vh);
  const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; ++i) {
    const UIVertex v = vh.getUIVertex(i);
    EXPECT_EQ(v.position, before.vertices[order[i]].position);
    EXPECT_EQ(v.uv0, before.vertices[order[i]].uv0);
    EXPECT_EQ(v.normal, (Vec3{0, 0, 0}));
    EXPECT_EQ(v.tangent, (Vec4{0, 0, 0, 1}));
    EXPECT_EQ(v.uv3, (Vec4{0, 0, 0, 0}));
  }
}

TEST(UITextureOutline, TrailingVerticesOfAnIncompleteTriangleAreDropped) {
  VertexHelper vh;
  for (int i = 0; i < 7; ++i) vh.addVert({float(i % 2) * 10, float(i / 2) * 10, 0}, {}, {});
  UITextureOutline outline;
  outline.OutlineWidth = 2;
  outline._Refresh();
  outline.modifyMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), 6);
  EXPECT_EQ(vh.currentIndexCount(), 6);
  // Degenerate edges (zero length) must not produce NaN texture coordinates.
  VertexHelper flat;
  for (int i = 0; i < 3; ++i) flat.addVert({5, 5, 0}, {}, {});
  outline.modifyMesh(flat);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(flat.getUIVertex(i).uv0.x));
}

TEST(CornerLine, LineParametersAndIntersections) {
  EXPECT_EQ(linePara({0, 0, 0}, {100, 0, 0}), (LineParams{0, 1, 0}));
  EXPECT_EQ(linePara({0, 5, 0}, {7, 5, 0}), (LineParams{0, 1, -5}));
  // x = 3 through (3,0) and (3,10): (1, 0, -3).
  EXPECT_EQ(linePara({3, 0, 0}, {3, 10, 0}), (LineParams{1, 0, -3}));
  EXPECT_EQ(crossPoint({0, 1, -5}, {1, 0, -3}), (Vec3{3, 5, 0}));
  EXPECT_EQ(crossPoint({0, 1, -5}, {0, 1, 2}), (Vec3{0, 0, 0}));  // parallel
}

TEST(CornerLine, EndCutsAndJoinsGiveTheWorkedVertices) {
  CornerLine line;
  line.AddLine({0, 0, 0}, CornerLine::End_V, {}, {0, 0}, {100, 0, 0}, CornerLine::End_H, {}, {0, 0},
               0);
  ASSERT_EQ(line.listLinkVerts.size(), 4u);
  // End_V at (0,0): 3 below, 3 above. End_H on a horizontal line: r*w = 6 wide.
  const Vec3 expected[4] = {{0, -3, 0}, {0, 3, 0}, {97, 0, 0}, {103, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(line.listLinkVerts[i].pos, expected[i]) << i;
    EXPECT_FLOAT_EQ(line.listLinkVerts[i].width, 3) << i;
  }
  EXPECT_FALSE(line.meshDirty);

  // Given right to left, stored left to right with the types going along: End_V now at x=0.
  CornerLine reversed;
  reversed.AddLine({100, 0, 0}, CornerLine::End_H, {}, {0, 0}, {0, 0, 0}, CornerLine::End_V, {},
                   {0, 0}, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(reversed.listLinkVerts[i].pos, expected[i]) << i;

  // A vertical segment x=0 from (0,0) to (0,50), its top end joined towards (50,50): J is y=50,
  // k = corner.x = 1, so the line shifted by w=6 meets it at x=-6; then offset (0,-2*cy).
  CornerLine joined;
  joined.AddLine({0, 0, 0}, CornerLine::End_V + 5, {}, {0, 0}, {0, 50, 0}, CornerLine::Join,
                 {50, 50, 0}, {1, 0.5f}, 0);
  EXPECT_EQ(joined.listLinkVerts[0].pos, (Vec3{0, 0, 0}));  // unknown type
  EXPECT_EQ(joined.listLinkVerts[1].pos, (Vec3{0, 0, 0}));
  EXPECT_EQ(joined.listLinkVerts[2].pos, (Vec3{-6, 49, 0}));
  EXPECT_EQ(joined.listLinkVerts[3].pos, (Vec3{0, 50, 0}));
}

TEST(CornerLine, AddFlagsAppendAndRebuildAndTheMeshCarriesTheCentreLine) {
  CornerLine line;
  line.LineColor = {1, 0, 0, 1};
  line.camPos = {12, -7, 0};
  VertexHelper own = glyphQuad();
  line.modifyMesh(own);
  EXPECT_EQ(own.currentVertCount(), 4);  // under one segment: mesh untouched

  line.AddLine({0, 0, 0}, CornerLine::End_V, {}, {0, 0}, {100, 0, 0}, CornerLine::End_V, {}, {0, 0},
               0);
  line.AddLine({0, 0, 0}, CornerLine::End_H, {}, {0, 0}, {0, 40, 0}, CornerLine::End_H, {}, {0, 0},
               CornerLine::kRebuildFlag);
  EXPECT_EQ(line.listLinkVerts.size(), 8u);
  EXPECT_TRUE(line.meshDirty);
  line.modifyMesh(own);
  EXPECT_FALSE(line.meshDirty);
  ASSERT_EQ(own.currentVertCount(), 12);
  const UIVertex v = own.getUIVertex(0);
  EXPECT_EQ(v.uv1, (Vec4{0, 1, 0, 0}));      // y = 0: A=0, B=1
  EXPECT_EQ(v.uv2, (Vec4{-0.0f, 3, 0, 0}));  // C=0, half width 3
  EXPECT_EQ(v.tangent, (Vec4{0, 0, 12, -7}));
  EXPECT_EQ(v.color, (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(v.uv0, (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(own.getUIVertex(6).uv1, (Vec4{1, 0, 0, 0}));  // x = 0
  // Triangles (P,Q,R), (R,S,Q) of the first segment.
  EXPECT_EQ(own.getUIVertex(1).position, (Vec3{0, 3, 0}));
  EXPECT_EQ(own.getUIVertex(2).position, (Vec3{100, -3, 0}));
  EXPECT_EQ(own.getUIVertex(5).position, (Vec3{0, 3, 0}));

  line.AddLine({0, 0, 0}, CornerLine::End_V, {}, {0, 0}, {10, 0, 0}, CornerLine::End_V, {}, {0, 0},
               0);
  EXPECT_EQ(line.listLinkVerts.size(), 4u);  // flag 0 starts a new set
}

TEST(CornerLine, AddFlagDecidesBetweenANewSetAnAppendAndARebuild) {
  const struct {
    int flag;
    std::size_t entries;  // after the call
    bool dirty;
  } steps[] = {{0, 4, false},   {1, 8, false}, {-3, 12, false}, {0, 4, false},
               {9999, 8, true}, {0, 4, true},  {42, 8, true}};
  CornerLine line;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.flag);
    line.AddLine({0, 0, 0}, CornerLine::End_V, {}, {0, 0}, {10, 0, 0}, CornerLine::End_V, {},
                 {0, 0}, step.flag);
    EXPECT_EQ(line.listLinkVerts.size(), step.entries);
    EXPECT_EQ(line.meshDirty, step.dirty);  // only 9999 asks; nothing here clears it
  }
}

}  // namespace
}  // namespace morvane
