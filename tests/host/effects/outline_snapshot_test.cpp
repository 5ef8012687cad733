/*
 * Draws a white square over an outlined copy of itself in the software rasterizer and checks each
 * pixel of a 16 by 16 target. The copy goes through the outline's mesh pass, then takes its vertex
 * colours from the channels that pass filled, so both the growth and the colour split show up in
 * the picture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/rasterizer.h"
#include "src/effects/outline_meshes.h"

namespace morvane {
namespace {

using engine::Color;
using engine::UIVertex;
using engine::Vec3;

engine::Mesh quadMesh(float lo, float hi, Color color) {
  engine::VertexHelper vh;
  const Vec3 pos[4] = {{lo, lo, 0}, {lo, hi, 0}, {hi, hi, 0}, {hi, lo, 0}};
  UIVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i].position = pos[i];
    quad[i].color = color;
  }
  vh.addUIVertexQuad(quad);
  return vh.take();
}

// The outline pass drawn under the glyph: the rasterizer has no outline shader, so the grown
// mesh is tinted with the outline colour it carries in uv3 / tangent.
TEST(OutlineSnapshot, OutlinedGlyphMatchesTheReferenceRings) {
  const Color white{1, 1, 1, 1}, red{1, 0, 0, 1}, black{0, 0, 0, 1};
  engine::RenderTarget target(16, 16, black);
  engine::Rasterizer raster(target);
  engine::VertexHelper outlined(quadMesh(4, 12, white));
  UITextureOutline outline;
  outline.OutlineWidth = 2;
  outline.OutlineColor = red;
  // The colour is split here, so it has to be set first; otherwise the mesh would carry an older
  // colour.
  outline._Refresh();
  outline.modifyMesh(outlined);
  for (auto& v : outlined.mesh().vertices) {
    v.color = {v.uv3.x, v.uv3.y, v.tangent.z, v.tangent.w};
  }
  raster.drawMesh(outlined.mesh(), nullptr, {}, std::nullopt);
  raster.drawMesh(quadMesh(4, 12, white), nullptr, {}, std::nullopt);
  if (const char* dir = std::getenv("MORVANE_SNAPSHOT_DIR")) {
    std::string error;
    ASSERT_TRUE(engine::writePng(target, std::string(dir) + "/outlined_glyph.png", error)) << error;
  }
  auto inside = [](int x, int y, float lo, float hi) {
    const float cx = x + 0.5f, cy = y + 0.5f;
    return cx > lo && cx < hi && cy > lo && cy < hi;
  };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Pixel centres lie on halves, so none falls on an edge: column 1 (1.5) is black, 3 (3.5)
      // red, 4 (4.5) white.
      const Color expected = inside(x, y, 4, 12) ? white : inside(x, y, 2, 14) ? red : black;
      EXPECT_EQ(target.pixel(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace morvane
