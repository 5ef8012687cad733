#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/particle_renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/snapshot.h"
#include "engine/ui/canvas.h"
#include "tests/host/effects/mask_fixture.h"

namespace morvane {
namespace {

using engine::Color;
using engine::Image;
using engine::Rect;
using engine::SceneObject;
using engine::Vec2;

Rect intersect(Rect a, Rect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Rectangles in units from the screen centre.
Rect box(Vec2 centre, Vec2 size) {
  return {centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y};
}

class MaskSnapshotTest : public testing::MaskFixture {};

// Three nested masks with a child each, a particle renderer in the middle one, an image after the
// inner masks inside the outer one and an unmasked image beside it. Each drawn piece must show
// exactly where its own rectangle meets the rectangles of all its masks, later pieces on top and
// the particles (sorted above the UI) over everything of their mask.
TEST_F(MaskSnapshotTest, NestedMasksShowEachChildOnlyInsideAllItsMasks) {
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, magenta{1, 0, 1, 1},
      grey{0.5f, 0.5f, 0.5f, 1}, yellow{1, 1, 0, 1}, black{0, 0, 0, 1};
  // Positions are relative to the parent's centre; the reference works in world units.
  Image& a = image("A", {100, 100});
  image("a1", {160, 40}, {0, 30}, &a.sceneObject(), red);
  Image& b = image("B", {70, 50}, {25, -15}, &a.sceneObject());
  image("b1", {100, 10}, {0, 0}, &b.sceneObject(), green);
  auto& sparkNode = element("sparks", {10, 10}, &b.sceneObject());
  sparkNode.setAnchoredPosition({-20, -10});
  auto& sparks = sparkNode.sceneObject().addComponent<engine::ParticleRenderer>();
  sparks.addParticle({0, 0}, 30, yellow);
  Image& c = image("C", {30, 30}, {20, -5}, &b.sceneObject());
  image("c1", {40, 40}, {0, 0}, &c.sceneObject(), blue);
  image("a2", {20, 20}, {-35, -35}, &a.sceneObject(), magenta);
  image("outside", {20, 20}, {70, 70}, nullptr, grey);
  for (Image* shape : {&a, &b, &c}) maskOn(*shape);
  step(2);  // unmasks and re-batching settle

  const Rect maskA = box({0, 0}, {100, 100});
  const Rect maskB = intersect(maskA, box({25, -15}, {70, 50}));
  const Rect maskC = intersect(maskB, box({45, -20}, {30, 30}));
  struct Piece {
    Rect visible;
    Color color;
  };
  // Drawing order: the UI in tree order, then the particles (draw order 1).
  const std::vector<Piece> pieces = {
      {intersect(maskA, box({0, 30}, {160, 40})), red},
      {intersect(maskB, box({25, -15}, {100, 10})), green},
      {intersect(maskC, box({45, -20}, {40, 40})), blue},
      {intersect(maskA, box({-35, -35}, {20, 20})), magenta},
      {box({70, 70}, {20, 20}), grey},
      {intersect(maskB, box({5, -25}, {30, 30})), yellow},
  };
  const engine::RenderTarget shot = engine::renderCanvases(black);
  const int cx = shot.width / 2, cy = shot.height / 2, half = 100;
  engine::RenderTarget crop(2 * half, 2 * half);
  int mismatches = 0;
  for (int y = -half; y < half; ++y) {
    for (int x = -half; x < half; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      Color expected = black;
      for (const Piece& p : pieces)
        if (px > p.visible.x && px < p.visible.xMax() && py > p.visible.y && py < p.visible.yMax())
          expected = p.color;
      const Color got = shot.pixel(cx + x, cy + y);
      if (std::abs(got.r - expected.r) > 0.01f || std::abs(got.g - expected.g) > 0.01f ||
          std::abs(got.b - expected.b) > 0.01f) {
        if (++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
      const std::size_t to = (static_cast<std::size_t>(y + half) * crop.width + (x + half)) * 4;
      const std::size_t from = (static_cast<std::size_t>(cy + y) * shot.width + (cx + x)) * 4;
      for (int ch = 0; ch < 4; ++ch) crop.rgba[to + ch] = shot.rgba[from + ch];
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The outer unmask cleared the stencil wherever the outer mask wrote it.
  for (Vec2 p : {Vec2{-35, -35}, Vec2{0, 0}, Vec2{40, -20}})
    EXPECT_EQ(shot.stencil[static_cast<std::size_t>(cy + static_cast<int>(p.y)) * shot.width +
                           static_cast<std::size_t>(cx + static_cast<int>(p.x))],
              0);
  if (const char* dir = std::getenv("MORVANE_SNAPSHOT_DIR")) {
    std::string error;
    EXPECT_TRUE(engine::writePng(crop, std::string(dir) + "/nested_masks.png", error)) << error;
  }
}

}  // namespace
}  // namespace morvane
