/*
 * Draws whole UI canvases and checks the pixels in two ways. One test writes the canvases to a
 * PNG, decodes it and compares chosen points with expected colours; the other sends one list of
 * draws to two Rasterizers and to referenceDrawMesh and wants the same bytes from each. Elements
 * without a parent are placed from the middle of the 1080 x 1920 screen, so a centre at (-300,
 * 600) lands on pixel (240, 1560). Scenes share the fixture's canvas, which has to be emptied
 * before the next one is built.
 */
#include <gtest/gtest.h>

#include "engine/assets/image_info.h"
#include "engine/render/mesh_modifier.h"
#include "engine/render/snapshot.h"
#include "engine/render/vertex_helper.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/text.h"
#include "tests/engine/render/reference_rasterizer.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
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
    // y = 0 is the last row of the file: with a height of 1920, y = 5 reads row 1914. The caller
    // keeps x and y inside the picture.
    const std::size_t i = (static_cast<std::size_t>(png.height - 1 - y) * png.width + x) * 4;
    return {png.rgba[i] / 255.0f, png.rgba[i + 1] / 255.0f, png.rgba[i + 2] / 255.0f,
            png.rgba[i + 3] / 255.0f};
  }
};

// Allows about five steps of an 8-bit channel, enough for rounding such as 0.5 stored as 128.
// Alpha is not compared.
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
  // Comparison 8 passes for every stored value, operation 2 stores the reference 1, and colour
  // mask 0 keeps the mask itself invisible. It has to draw before the image that tests for it.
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
  // at() does not check its bounds, so a picture of another size has to end the test here.
  ASSERT_EQ(png->width, 1080);
  ASSERT_EQ(png->height, 1920);

  expectColor(at(*png, 5, 5), {0, 0, 1, 1}, "background");
  // The texture's quadrants (sampled away from the blended middle).
  expectColor(at(*png, 240 - 95, 1560 - 95), {1, 0, 0, 1}, "texture bottom-left");
  // The tiles cover x from 140 to 340. Pixel 335 has u = 0.9775, which puts both neighbouring
  // texels at or past the last column, so no other colour is mixed in.
  expectColor(at(*png, 240 + 95, 1560 + 95), {1, 1, 1, 1}, "texture top-right");
  expectColor(at(*png, 540, 960), {0.5f, 0.5f, 1, 1}, "half white over blue");
  expectColor(at(*png, 840, 960), {0, 0, 1, 1}, "faded group draws nothing");
  expectColor(at(*png, 540, 360), {0, 1, 0, 1}, "inside the viewport");
  // Pixel 660 is inside the image, which spans 340 to 740, but outside the viewport's 490 to 590,
  // so only the clip can leave it blue.
  expectColor(at(*png, 540 + 120, 360), {0, 0, 1, 1}, "clipped outside it");
  expectColor(at(*png, 840, 360), {1, 1, 0, 1}, "stencil passes inside the mask");
  // Pixel 960 is inside the yellow image's 690 to 990 but outside the mask's 790 to 890, so the
  // stencil there was not set to 1.
  expectColor(at(*png, 840 + 120, 360), {0, 0, 1, 1}, "stencil fails outside it");
  // Some pixel of the label's line is white, some of its box stays background.
  int white = 0;
  // Row 1260 runs through the middle of the label, whose box is 600 pixels wide. The loose limits
  // let the exact glyph shapes vary yet catch a blank label and a solid block.
  for (int x = 240; x < 840; ++x) white += at(*png, x, 1260).r > 0.9f ? 1 : 0;
  EXPECT_GT(white, 20);
  EXPECT_LT(white, 600);

  EXPECT_FALSE(writeSnapshot((dir.path() / "missing" / "x.png").string(), error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

// Gives each corner of a graphic's quads its own colour, as gradient effects do.
struct CornerColours : Component, MeshModifier {
  CornerColours() : Component(FrameHooks::None) {}
  void modifyMesh(VertexHelper& vh) override {
    const Color corners[4] = {{1, 0, 0, 1}, {0, 1, 0, 0.6f}, {0, 0, 1, 0.3f}, {1, 1, 1, 0.9f}};
    // Takes four vertices per quad, in order. v is a copy, so a new colour reaches the mesh only
    // through setUIVertex.
    for (int i = 0; i < vh.currentVertCount(); ++i) {
      UIVertex v = vh.getUIVertex(i);
      v.color = corners[i % 4];
      vh.setUIVertex(v, i);
    }
  }
};

// Scenes of every kind the host draws, each rendered from the same draws by the rasterizer
// (with either set of lanes) and by the per-pixel reference: pictures and stencils must be
// identical.
class SnapshotPixelsTest : public SnapshotTest {
 protected:
  // Red rises with x and green with y, while blue and alpha jump between neighbours, so a swapped
  // axis, channel or texel changes the picture. Pixel (1, 2) has blue 2 / 10 and alpha 0.25 + 0.75
  // * 3 / 4 = 0.8125.
  std::shared_ptr<Texture> gradient(int w, int h) {
    auto t = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        t->setPixel(x, y,
                    {static_cast<float>(x) / static_cast<float>(w),
                     static_cast<float>(y) / static_cast<float>(h),
                     static_cast<float>((x * 7 + y * 3) % 11) / 10.0f,
                     0.25f + 0.75f * static_cast<float>((x + y) % 5) / 4.0f});
    return t;
  }
  Image& sprite(const char* name, Vec2 size, Vec2 pos, std::shared_ptr<Sprite> s,
                SceneObject* parent = nullptr) {
    Image& img = image(name, size, pos, {1, 1, 1, 1}, parent);
    img.sprite = std::move(s);
    return img;
  }
  static void rotate(Graphic& g, float degrees) {
    // A turn about z is the quaternion (0, 0, sin, cos) of half the angle, which is why the
    // divisor is 360 rather than 180: 90 degrees gives z = w = 0.707.
    const float half = degrees * std::numbers::pi_v<float> / 360.0f;
    g.sceneObject().localRotation = {0, 0, std::sin(half), std::cos(half)};
  }
  // Compare 1 never passes, 3 wants equality and 8 passes for every value; pass 0 keeps the stored
  // value, 2 replaces it with ref and 3 adds one. The defaults write all four channels and use all
  // eight stencil bits. No fail operation is set here.
  std::shared_ptr<Material> stencilMaterial(int ref, int compare, int pass, int colourMask = 15,
                                            int readMask = 255, int writeMask = 255) {
    auto m = std::make_shared<Material>("UI/stencil");
    m->setFloat("_Stencil", static_cast<float>(ref));
    m->setFloat("_StencilComp", static_cast<float>(compare));
    m->setFloat("_StencilOp", static_cast<float>(pass));
    m->setFloat("_ColorMask", static_cast<float>(colourMask));
    m->setFloat("_StencilReadMask", static_cast<float>(readMask));
    m->setFloat("_StencilWriteMask", static_cast<float>(writeMask));
    return m;
  }
  Text& text(const char* name, Vec2 size, Vec2 pos, std::string s, int fontSize) {
    Text& t = element(name, size, pos).sceneObject().addComponent<Text>();
    t.text = std::move(s);
    t.fontSize = fontSize;
    return t;
  }
};

TEST_F(SnapshotPixelsTest, ScenesDrawExactlyAsThePerPixelReference) {
  struct Scene {
    const char* name;
    Color background;
    // Runs just before the scene is drawn, because it adds its elements to the canvas all scenes
    // share.
    std::function<void()> build;
  };
  const std::vector<Scene> scenes = {
      {"textures and vertex colours",
       {0, 0, 0, 1},
       [this] {
         auto tex = gradient(64, 48);
         sprite("Whole", {300, 170}, {-300, 700}, Sprite::fromTexture("g", tex));
         sprite("Part", {123.4f, 301.7f}, {200.3f, 650.6f},
                std::make_shared<Sprite>("p", tex, Rect{8, 8, 40, 24}));
         // Magnified far past the texture's size, and minified.
         sprite("Big", {1000, 700}, {0, -100}, Sprite::fromTexture("g", tex));
         sprite("Small", {20.3f, 13.9f}, {-500.2f, -700.7f}, Sprite::fromTexture("g", tex));
         RawImage& raw =
             element("Raw", {250, 250}, {-250, -650}).sceneObject().addComponent<RawImage>();
         raw.texture = tex;
         raw.uvRect = {-0.25f, 0.1f, 1.5f, 0.8f};  // runs off the texture: clamped
         Image& turned =
             sprite("Turned", {260, 140}, {250.5f, -600.25f}, Sprite::fromTexture("g", tex));
         rotate(turned, 33);
         turned.sceneObject().addComponent<CornerColours>();
         Image& plain = image("Corners", {200, 200}, {-320, 250}, {1, 1, 1, 1});
         plain.sceneObject().addComponent<CornerColours>();
         rotate(plain, -71);
       }},
      {"alpha over a translucent target",
       {0.2f, 0.3f, 0.4f, 0.5f},
       [this] {
         // The target's alpha of 0.5 makes the blend divide by a result alpha below 1: here that
         // alpha is 0.5 + 0.5 * 0.5 = 0.75, and red becomes (0.5 + 0.2 * 0.25) / 0.75, about 0.73.
         image("Half", {500, 400}, {-100, 100}, {1, 0.5f, 0, 0.5f});
         image("Over", {500, 400}, {100, -100}, {0, 0.4f, 1, 0.37f});
         Image& group = image("Grouped", {300, 300}, {0, 500}, {0.9f, 0.9f, 0.2f, 0.8f});
         group.sceneObject().addComponent<CanvasGroup>().alpha = 0.45f;
         Image& inner =
             image("Inner", {150, 150}, {30, 20}, {0.2f, 1, 0.3f, 1}, &group.sceneObject());
         inner.sceneObject().addComponent<CanvasGroup>().alpha = 0.6f;
         // Around the level below which a pixel is not drawn at all.
         image("Faint", {200, 200}, {-300, -500}, {1, 1, 1, 0.0011f});
         // 0.0009 is under the 0.001 cut in the reference and 0.0011 just over it, so the
         // rasterizers have to agree on both sides.
         image("Fainter", {200, 200}, {300, -500}, {1, 1, 1, 0.0009f});
         sprite("Textured", {333, 211}, {0, -800}, Sprite::fromTexture("g", gradient(5, 3)))
             .setColor({1, 0.8f, 0.6f, 0.7f});
         Image& tinted = image("Tinted", {180, 90}, {-350, 800}, {1, 1, 1, 1});
         Button& b = tinted.sceneObject().addComponent<Button>();
         b.normalColor = {0.5f, 0.75f, 1, 0.66f};
       }},
      {"clipping",
       {0, 0, 0, 1},
       [this] {
         // The view's left edge falls at 540 - 100.4 - 150.65 = 288.95, part-way through a pixel,
         // so the rounding of the clip comes into play.
         UIElement& view = element("View", {301.3f, 207.7f}, {-100.4f, 300.6f});
         view.sceneObject().addComponent<RectMask>();
         image("Wide", {900, 100}, {40, 30}, {0, 1, 0, 1}, &view.sceneObject());
         Image& turned = image("Turned", {400, 400}, {}, {1, 0, 1, 0.7f}, &view.sceneObject());
         rotate(turned, 20);
         UIElement& inner = element("Inner", {120.5f, 500}, {100, 0}, &view.sceneObject());
         inner.sceneObject().addComponent<RectMask>();
         image("Tall", {60, 900}, {20, 0}, {1, 1, 0, 1}, &inner.sceneObject());
         // A mask partly off the screen.
         UIElement& edge = element("Edge", {400, 300}, {-500, -900});
         // It spans x from -160 to 240 and y from -90 to 210 on the screen, so the clip has to be
         // cut to 0 before the target is indexed.
         edge.sceneObject().addComponent<RectMask>();
         sprite("Cut", {600, 600}, {}, Sprite::fromTexture("g", gradient(16, 16)),
                &edge.sceneObject());
       }},
      {"stencil",
       {0.1f, 0.1f, 0.1f, 1},
       [this] {
         // Masks write the stencil without colour, then graphics draw where it holds.
         image("Mask", {300, 300}, {-200, 400}, {1, 1, 1, 1}).material =
             stencilMaterial(1, 8, 2, 0);
         image("Inside", {500, 500}, {-200, 400}, {1, 1, 0, 1}).material = stencilMaterial(1, 3, 0);
         image("Outside", {500, 500}, {-200, 400}, {0, 1, 1, 0.5f}).material =
             stencilMaterial(1, 6, 0);
         // Overlapping increments saturate and count; a level test picks the overlap.
         Image& a = image("IncA", {300, 300}, {100, -300}, {1, 1, 1, 1});
         a.material = stencilMaterial(0, 8, 3, 0);
         Image& b = image("IncB", {300, 300}, {250, -150}, {1, 1, 1, 1});
         b.material = stencilMaterial(0, 8, 3, 0);
         rotate(b, 15);
         // The two squares each add one, so their overlap holds 2 and the rest of them 1.
         // Reference 2 separates these levels.
         image("Overlap", {700, 700}, {150, -200}, {1, 0, 0, 1}).material =
             stencilMaterial(2, 4, 7);
         // Partial colour and stencil masks.
         image("RedAlpha", {400, 200}, {200, 700}, {0.3f, 0.9f, 0.6f, 0.5f}).material =
             stencilMaterial(5, 8, 2, 8 | 1, 255, 0x0f);
         // The image before wrote 5 under write mask 0x0f, so this equality test passes only where
         // the two overlap, x 100 to 400 and y 680 to 800 from the middle. There the first image
         // changed red and alpha, and this one changes green and blue.
         image("GreenBlue", {400, 200}, {300, 780}, {0.8f, 0.2f, 0.7f, 1}).material =
             stencilMaterial(5, 3, 5, 4 | 2, 0x0f);
         image("Never", {300, 300}, {-300, -700}, {1, 1, 1, 1}).material = stencilMaterial(0, 1, 2);
       }},
      {"sliced and filled images",
       {0, 0, 0.2f, 1},
       [this] {
         auto frame = std::make_shared<Sprite>("f", gradient(30, 30), Rect{0, 0, 30, 30},
                                               Vec4{10, 8, 6, 12});
         sprite("Sliced", {400, 260}, {-250, 700}, frame).type = Image::Type::Sliced;
         // Smaller than its borders: they shrink together.
         sprite("Squeezed", {11, 13}, {100, 700}, frame).type = Image::Type::Sliced;
         struct Fill {
           Image::FillMethod method;
           int origin;
           bool clockwise;
           float amount;
         };
         // Partial amounts cut the quad, and the radial methods cut it at a slant, so this covers
         // shapes other than full rectangles.
         const Fill fills[] = {{Image::FillMethod::Horizontal, 1, true, 0.3f},
                               {Image::FillMethod::Vertical, 0, true, 0.7f},
                               {Image::FillMethod::Radial90, 2, true, 0.4f},
                               {Image::FillMethod::Radial180, 1, false, 0.66f},
                               {Image::FillMethod::Radial360, 0, true, 0.37f},
                               {Image::FillMethod::Radial360, 3, false, 0.91f}};
         float x = -420;
         for (const Fill& f : fills) {
           Image& img = sprite("Fill", {150, 190}, {x, -300}, frame);
           img.type = Image::Type::Filled;
           img.fillMethod = f.method;
           img.fillOrigin = f.origin;
           img.fillClockwise = f.clockwise;
           img.setFillAmount(f.amount);
           x += 165;
         }
       }},
      {"text",
       {0.15f, 0.1f, 0.3f, 1},
       [this] {
         text("Small", {500, 100}, {0, 800}, "The quick brown fox jumps over 13 dogs.", 14);
         Text& mid = text("Rich", {800, 300}, {0, 500},
                          "Numbers <color=#ff8800>called</color>: <b>7</b> 21 <i>42</i>", 37);
         mid.alignment = TextAnchor::MiddleCenter;
         Text& big = text("Big", {900, 400}, {20, -100}, "BINGO!\nB-12", 120);
         big.fontStyle = FontStyle::BoldAndItalic;
         big.setColor({1, 0.9f, 0.1f, 0.85f});
         Text& turned = text("Turned", {600, 200}, {0, -600}, "Round 3 of 5", 64);
         rotate(turned, -12);
       }},
      {"a full screen of cells",
       {0, 0, 0, 1},
       [this] {
         image("Back", {1080, 1920}, {}, {0.1f, 0.2f, 0.4f, 1});
         auto tex = gradient(64, 64);
         // Cells 180 wide at steps of 200 leave gaps of 20. i = 7 is column 2, row 1, so it sits
         // at (0, -200) and shows 22.
         for (int i = 0; i < 25; ++i) {
           const Vec2 pos{static_cast<float>((i % 5) * 200 - 400),
                          static_cast<float>((i / 5) * 200 - 400)};
           Image& cell = sprite("Cell", {180, 180}, pos, Sprite::fromTexture("c", tex));
           SceneObject& number = runtime_.scene().create("Number", &cell.sceneObject());
           number.addComponent<UIElement>().stretchToParent();
           Text& label = number.addComponent<Text>();
           label.text = std::to_string(i * 3 + 1);
           label.fontSize = 80;
           label.alignment = TextAnchor::MiddleCenter;
         }
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    scene.build();
    const Vec2 screen = Canvas::screenSize();
    RenderTarget widest(static_cast<int>(screen.x), static_cast<int>(screen.y), scene.background);
    RenderTarget reference = widest, baseline = widest;
    Rasterizer wide(widest), narrow(baseline, RasterLanes::Baseline);
    int draws = 0;
    // All three get the same arguments in the same order, so a mistake in layout, clip rectangles
    // or meshes shows in none of the comparisons; this checks rasterizing alone.
    forEachCanvasDraw([&](const CanvasDraw& d) {
      wide.drawMesh(d.mesh, d.texture, d.stencil, d.clip, d.alpha, d.tint);
      narrow.drawMesh(d.mesh, d.texture, d.stencil, d.clip, d.alpha, d.tint);
      referenceDrawMesh(reference, d.mesh, d.texture, d.stencil, d.clip, d.alpha, d.tint);
      ++draws;
    });
    // With no draws the three backgrounds would match and the scene would pass without checking
    // anything.
    EXPECT_GT(draws, 0);
    const TargetDifference wideDiff = compareTargets(reference, widest);
    EXPECT_TRUE(wideDiff.identical()) << "widest lanes: " << wideDiff.describe();
    const TargetDifference narrowDiff = compareTargets(reference, baseline);
    EXPECT_TRUE(narrowDiff.identical()) << "baseline lanes: " << narrowDiff.describe();
    // Goes from the last child down, so the indices still to come stay valid even if a child
    // leaves the list at once. Without this and the queue run below, the next scene would be drawn
    // together with this one.
    for (std::size_t i = canvasObject_->childCount(); i-- > 0;) canvasObject_->child(i).destroy();
    runtime_.scene().processDestroyQueue();
  }
}

}  // namespace
}  // namespace morvane::engine::testing
