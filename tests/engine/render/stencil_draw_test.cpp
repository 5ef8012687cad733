#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/render/particle_renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/snapshot.h"
#include "engine/render/vertex_helper.h"
#include "engine/ui/image.h"
#include "engine/ui/mesh_effects.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

Mesh squareMesh(float size, Color color) {
  VertexHelper vh;
  const Vec3 pos[4] = {{0, 0, 0}, {0, size, 0}, {size, size, 0}, {size, 0, 0}};
  UIVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i].position = pos[i];
    quad[i].color = color;
  }
  vh.addUIVertexQuad(quad);
  return vh.take();
}

// The stencil codes masks write, drawn over a pixel that holds `stored`: whether colour lands and
// what the pixel holds afterwards.
TEST(StencilMaterialTest, MaskCodesTestAndWriteAsTheShadersDo) {
  struct Case {
    const char* what;
    int stored;
    float ref, comp, pass, fail, readMask, writeMask, colorMask;
    bool drawn;
    int after;
  };
  const Case cases[] = {
      // A mask graphic: never passes, replaces on fail, within its write mask.
      {"never, replace on fail", 0, 1, 1, 0, 2, 255, 1, 15, false, 1},
      {"never, replace on fail, depth-2 bit", 1, 3, 1, 0, 2, 255, 2, 15, false, 3},
      // Set up by the mask: equal under the read mask, keep on pass, replace on fail.
      {"equal passes, keep", 1, 1, 3, 0, 2, 1, 1, 15, true, 1},
      {"equal fails, replace bit 2", 1, 3, 3, 0, 2, 3, 2, 15, false, 3},
      {"equal fails outside, replace bit 2", 0, 3, 3, 0, 2, 3, 2, 15, false, 2},
      {"read mask hides higher bits", 3, 1, 3, 0, 0, 1, 0, 15, true, 3},
      {"read mask 3 tells 1 from 3", 1, 3, 3, 0, 0, 3, 0, 15, false, 1},
      {"children write nothing", 7, 7, 3, 2, 0, 7, 0, 15, true, 7},
      // The unmask: always, zero, no colour.
      {"unmask zeroes without colour", 7, 0, 8, 1, 0, 255, 255, 0, false, 0},
      {"zero within the write mask", 7, 0, 8, 1, 0, 255, 4, 15, true, 3},
      {"always, replace", 0, 5, 8, 2, 0, 255, 255, 15, true, 5},
      {"always, keep", 4, 5, 8, 0, 0, 255, 255, 15, true, 4},
      {"fail keeps", 2, 1, 3, 2, 0, 255, 255, 15, false, 2},
      {"fail zeroes", 2, 1, 3, 0, 1, 255, 255, 15, false, 0},
  };
  for (const Case& c : cases) {
    Material m("UI/test");
    m.setFloat("_Stencil", c.ref);
    m.setFloat("_StencilComp", c.comp);
    m.setFloat("_StencilOp", c.pass);
    m.setFloat("_StencilOpFail", c.fail);
    m.setFloat("_StencilReadMask", c.readMask);
    m.setFloat("_StencilWriteMask", c.writeMask);
    m.setFloat("_ColorMask", c.colorMask);
    RenderTarget target(4, 4, {0, 0, 0, 1});
    std::fill(target.stencil.begin(), target.stencil.end(), static_cast<std::uint8_t>(c.stored));
    Rasterizer(target).drawMesh(squareMesh(4, {1, 1, 1, 1}), nullptr,
                                StencilState::fromMaterial(&m), std::nullopt);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(target.pixel(x, y).r, c.drawn ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(target.stencil[static_cast<std::size_t>(y * 4 + x)], c.after) << c.what;
      }
  }
}

// A transparent pixel is clipped before the stencil: it neither passes nor fails.
TEST(StencilMaterialTest, TransparentPixelsMeetNoFailOperation) {
  Material m("UI/test");
  m.setFloat("_Stencil", 1);
  m.setFloat("_StencilComp", 1);
  m.setFloat("_StencilOpFail", 2);
  RenderTarget target(4, 4);
  Rasterizer(target).drawMesh(squareMesh(4, {1, 1, 1, 0}), nullptr, StencilState::fromMaterial(&m),
                              std::nullopt);
  for (std::uint8_t v : target.stencil) EXPECT_EQ(v, 0);
}

class DrawOrderTest : public UITest {};

// Renderers sort against the canvas' graphics by their order; a sorted canvas below the root
// moves its graphics in that order too. Each case: which colour ends on top.
TEST_F(DrawOrderTest, RenderersAndSortedCanvasesDrawByOrderThenTreeOrder) {
  struct Case {
    int rendererOrder;
    int sortedCanvasOrder;  // the blue image's own canvas; none when below -100
    Color top;
  };
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  const Case cases[] = {
      {1, -1000, green},                // first in the tree, but sorted after the graphics
      {0, -1000, red},                  // same order: tree order, the red image comes later
      {-1, -1000, red},  {1, 3, blue},  // the blue image's canvas sorts above the renderer
      {5, 3, green},
  };
  for (const Case& c : cases) {
    SceneObject& root = element("Root", {100, 100}).sceneObject();
    auto& particles =
        element("Particles", {100, 100}, {}, &root).sceneObject().addComponent<ParticleRenderer>();
    particles.sortingOrder = c.rendererOrder;
    particles.addParticle({0, 0}, 20, green);
    element("Red", {40, 40}, {}, &root).sceneObject().addComponent<Image>().setColor(red);
    if (c.sortedCanvasOrder > -100) {
      SceneObject& b = element("Blue", {30, 30}, {}, &root).sceneObject();
      b.addComponent<Image>().setColor(blue);
      auto& sorted = b.addComponent<Canvas>();
      sorted.overrideSorting = true;
      sorted.sortingOrder = c.sortedCanvasOrder;
    }
    const RenderTarget shot = renderCanvases();
    EXPECT_EQ(shot.pixel(540, 960), c.top) << c.rendererOrder << " " << c.sortedCanvasOrder;
    // The particle is a 20 x 20 quad about the renderer's centre.
    if (c.top == green) {
      EXPECT_EQ(shot.pixel(540 + 9, 960 + 9), green);
      EXPECT_EQ(shot.pixel(540 + 11, 960 + 17), red);
    }
    root.destroy();
    frames(1);
  }
}

TEST(MeshEffectTest, ShadowAndOutlineDrawTintedCopiesUnderTheMesh) {
  const Color white{1, 1, 1, 0.5f}, black{0, 0, 0, 1};
  struct Case {
    bool outline;
    std::vector<Vec2> offsets;
  };
  const Case cases[] = {{false, {{2, -3}}}, {true, {{2, -3}, {2, 3}, {-2, -3}, {-2, 3}}}};
  for (const Case& c : cases) {
    VertexHelper vh(squareMesh(4, white));
    Shadow shadow;
    Outline outline;
    Shadow& effect = c.outline ? outline : shadow;
    effect.effectColor = black;
    effect.effectDistance = {2, -3};
    effect.modifyMesh(vh);
    const Mesh& m = vh.mesh();
    const std::size_t copies = c.offsets.size();
    ASSERT_EQ(m.vertices.size(), 4 * (copies + 1));
    ASSERT_EQ(m.triangles.size(), 6 * (copies + 1));
    for (std::size_t k = 0; k < copies; ++k) {
      EXPECT_EQ(m.vertices[4 * k].position.x, c.offsets[k].x);
      EXPECT_EQ(m.vertices[4 * k].position.y, c.offsets[k].y);
      EXPECT_EQ(m.vertices[4 * k].color, (Color{0, 0, 0, 0.5f}));
      EXPECT_EQ(m.triangles[6 * k], static_cast<int>(4 * k));
    }
    EXPECT_EQ(m.vertices[4 * copies].position.x, 0);
    EXPECT_EQ(m.vertices[4 * copies].color, white);
    EXPECT_EQ(m.triangles[6 * copies], static_cast<int>(4 * copies));
  }
}

}  // namespace
}  // namespace morvane::engine::testing
