#include <gtest/gtest.h>

#include "engine/assets/image_info.h"
#include "engine/render/snapshot.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace morvane::engine::testing {
namespace {

class SnapshotTest : public UITest {
 protected:
  Image& image(const char* name, Vec2 size, Vec2 pos, Color color, SceneObject* parent = nullptr) {
    Image& img = element(name, size, pos, parent).sceneObject().addComponent<Image>();
    img.setColor(color);
    return img;
  }
  // Pixel of a decoded PNG (rows from the top) at screen coordinates (rows from the bottom).
  static Color at(const DecodedImage& png, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(png.height - 1 - y) * png.width + x) * 4;
    return {png.rgba[i] / 255.0f, png.rgba[i + 1] / 255.0f, png.rgba[i + 2] / 255.0f,
            png.rgba[i + 3] / 255.0f};
  }
};

void expectColor(Color got, Color want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 0.02) << what;
  EXPECT_NEAR(got.g, want.g, 0.02) << what;
  EXPECT_NEAR(got.b, want.b, 0.02) << what;
}

TEST_F(SnapshotTest, CanvasesDrawToAPngWithTexturesAlphaClippingAndStencil) {
  image("Background", {1080, 1920}, {}, {0, 0, 1, 1});
  // A 2 x 2 texture: red, green / blue, white (rows from the bottom).
  auto texture = std::make_shared<Texture>(2, 2);
  texture->setPixel(0, 0, {1, 0, 0, 1});
  texture->setPixel(1, 0, {0, 1, 0, 1});
  texture->setPixel(0, 1, {0, 0, 1, 1});
  texture->setPixel(1, 1, {1, 1, 1, 1});
  Image& tex = image("Tiles", {200, 200}, {-300, 600}, {1, 1, 1, 1});
  tex.sprite = Sprite::fromTexture("Tiles", texture);
  // Half-transparent white over blue, and a fully faded group.
  image("Veil", {100, 100}, {0, 0}, {1, 1, 1, 0.5f});
  Image& hidden = image("Hidden", {100, 100}, {300, 0}, {1, 0, 0, 1});
  hidden.sceneObject().addComponent<CanvasGroup>().alpha = 0;
  // Clipped to a 100 x 100 viewport though it is 400 wide.
  UIElement& viewport = element("Viewport", {100, 100}, {0, -600});
  viewport.sceneObject().addComponent<RectMask>();
  image("Wide", {400, 100}, {}, {0, 1, 0, 1}, &viewport.sceneObject());
  // A stencil mask writes 1 where it draws; a later image draws only where the stencil is 1.
  Image& mask = image("Mask", {100, 100}, {300, -600}, {1, 1, 1, 1});
  mask.material = std::make_shared<Material>("UI/mask");
  mask.material->setFloat("_Stencil", 1);
  mask.material->setFloat("_StencilComp", 8);
  mask.material->setFloat("_StencilOp", 2);
  mask.material->setFloat("_ColorMask", 0);
  Image& masked = image("Masked", {300, 300}, {300, -600}, {1, 1, 0, 1});
  masked.material = std::make_shared<Material>("UI/masked");
  masked.material->setFloat("_Stencil", 1);
  masked.material->setFloat("_StencilComp", 3);
  // Text draws glyph coverage in its colour.
  Text& label = element("Label", {600, 200}, {0, 300}).sceneObject().addComponent<Text>();
  label.text = "BINGO";
  label.fontSize = 120;
  label.alignment = TextAnchor::MiddleCenter;
  label.setColor({1, 1, 1, 1});

  morvane::testing::TempDir dir;
  const std::string path = (dir.path() / "frame.png").string();
  std::string error;
  ASSERT_TRUE(writeSnapshot(path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto png = decodeImage(bytes.str());
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, 1080);
  ASSERT_EQ(png->height, 1920);

  expectColor(at(*png, 5, 5), {0, 0, 1, 1}, "background");
  // The texture's quadrants (sampled away from the blended middle).
  expectColor(at(*png, 240 - 95, 1560 - 95), {1, 0, 0, 1}, "texture bottom-left");
  expectColor(at(*png, 240 + 95, 1560 + 95), {1, 1, 1, 1}, "texture top-right");
  expectColor(at(*png, 540, 960), {0.5f, 0.5f, 1, 1}, "half white over blue");
  expectColor(at(*png, 840, 960), {0, 0, 1, 1}, "faded group draws nothing");
  expectColor(at(*png, 540, 360), {0, 1, 0, 1}, "inside the viewport");
  expectColor(at(*png, 540 + 120, 360), {0, 0, 1, 1}, "clipped outside it");
  expectColor(at(*png, 840, 360), {1, 1, 0, 1}, "stencil passes inside the mask");
  expectColor(at(*png, 840 + 120, 360), {0, 0, 1, 1}, "stencil fails outside it");
  // Some pixel of the label's line is white, some of its box stays background.
  int white = 0;
  for (int x = 240; x < 840; ++x) white += at(*png, x, 1260).r > 0.9f ? 1 : 0;
  EXPECT_GT(white, 20);
  EXPECT_LT(white, 600);

  EXPECT_FALSE(writeSnapshot((dir.path() / "missing" / "x.png").string(), error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace morvane::engine::testing
