#include <gtest/gtest.h>

#include <cmath>

#include "engine/assets/asset.h"
#include "engine/render/mesh_modifier.h"
#include "engine/render/vertex_helper.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <sstream>

namespace morvane::engine::testing {
namespace {

class GraphicsTest : public UITest {};

// Area of a mesh's triangles, in the element's units.
float area(const Mesh& m) {
  float sum = 0;
  for (std::size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
    const Vec3 a = m.vertices[m.triangles[i]].position, b = m.vertices[m.triangles[i + 1]].position,
               c = m.vertices[m.triangles[i + 2]].position;
    sum += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
  }
  return sum;
}

TEST_F(GraphicsTest, FilledImagesCoverTheirShareOfTheRectangle) {
  Image& img = element("Fill", {200, 100}).sceneObject().addComponent<Image>();
  img.type = Image::Type::Filled;
  struct Case {
    Image::FillMethod method;
    int origin;
    float amount;
    float xMin, xMax;  // the x range covered (for linear fills)
  };
  const Case linear[] = {{Image::FillMethod::Horizontal, 0, 0.25f, -100, -50},
                         {Image::FillMethod::Horizontal, 1, 0.25f, 50, 100},
                         {Image::FillMethod::Vertical, 0, 0.5f, -100, 100}};
  for (const Case& c : linear) {
    img.fillMethod = c.method;
    img.fillOrigin = c.origin;
    img.setFillAmount(c.amount);
    const Mesh m = img.buildMesh();
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(m.vertices[0].position.x, c.xMin);
    EXPECT_FLOAT_EQ(m.vertices[2].position.x, c.xMax);
    EXPECT_NEAR(area(m), 20000 * c.amount, 1e-2);
    // Texture coordinates follow the cut.
    EXPECT_NEAR(m.vertices[2].uv0.x - m.vertices[0].uv0.x,
                c.method == Image::FillMethod::Horizontal ? c.amount : 1, 1e-6);
  }
  for (auto method :
       {Image::FillMethod::Radial90, Image::FillMethod::Radial180, Image::FillMethod::Radial360})
    for (int origin = 0; origin < 4; ++origin)
      for (bool clockwise : {true, false})
        for (float amount : {0.1f, 0.3f, 0.5f, 0.8f, 1.0f}) {
          img.fillMethod = method;
          img.fillOrigin = origin;
          img.fillClockwise = clockwise;
          img.setFillAmount(amount);
          // Exact for the centre-based fill; the others sweep unequal areas per angle, so check
          // only the whole and the half.
          const Mesh m = img.buildMesh();
          if (method == Image::FillMethod::Radial360 && (amount == 0.5f || amount == 1.0f)) {
            EXPECT_NEAR(area(m), 20000 * amount, 1) << origin << clockwise;
          }
          if (amount == 1.0f) {
            EXPECT_NEAR(area(m), 20000, 1) << static_cast<int>(method);
          }
          EXPECT_LE(area(m), 20000 + 1);
          EXPECT_GT(area(m), 0);
        }
  // A quarter of a 360 fill from the bottom, clockwise, covers the bottom-left quadrant.
  img.fillMethod = Image::FillMethod::Radial360;
  img.fillOrigin = 0;
  img.fillClockwise = true;
  img.setFillAmount(0.25f);
  for (const UIVertex& v : img.buildMesh().vertices) {
    EXPECT_LE(v.position.x, 1e-3);
    EXPECT_LE(v.position.y, 1e-3);
  }
  img.setFillAmount(0);
  EXPECT_TRUE(img.buildMesh().vertices.empty());
}

TEST_F(GraphicsTest, SlicedImagesKeepTheirBordersAndModifiersRunInComponentOrder) {
  auto texture = std::make_shared<Texture>(30, 30);
  auto sprite =
      std::make_shared<Sprite>("Frame", texture, Rect{0, 0, 30, 30}, Vec4{10, 10, 10, 10});
  UIElement& e = element("Frame", {200, 100});
  Image& img = e.sceneObject().addComponent<Image>();
  img.sprite = sprite;
  img.type = Image::Type::Sliced;
  Mesh m = img.buildMesh();
  EXPECT_EQ(m.vertices.size(), 36u);  // nine quads
  EXPECT_FLOAT_EQ(m.vertices[0].position.x, -100);
  EXPECT_FLOAT_EQ(m.vertices[2].position.x, -90);  // the left border stays 10 wide
  EXPECT_FLOAT_EQ(m.vertices[2].uv0.x, 10.0f / 30);

  struct Shift : Component, MeshModifier {
    float by;
    explicit Shift(float b) : by(b) {}
    void modifyMesh(VertexHelper& vh) override {
      for (int i = 0; i < vh.currentVertCount(); ++i) {
        UIVertex v = vh.getUIVertex(i);
        v.position.x = v.position.x * 2 + by;  // order matters: (x*2+a)*2+b != (x*2+b)*2+a
        v.uv1 = {1, 2, 3, 4};
        vh.setUIVertex(v, i);
      }
    }
  };
  e.sceneObject().addComponent<Shift>(1.0f);
  e.sceneObject().addComponent<Shift>(5.0f);
  m = img.buildMesh();
  EXPECT_FLOAT_EQ(m.vertices[0].position.x, (-100 * 2 + 1) * 2 + 5);
  // The canvas passes the extra channel only when asked to.
  EXPECT_EQ(m.vertices[0].uv1, (Vec4{}));
  canvas_->additionalShaderChannels = ShaderChannels::TexCoord1;
  EXPECT_EQ(img.buildMesh().vertices[0].uv1, (Vec4{1, 2, 3, 4}));
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The advance of a string at a pixel size, straight from the rasterizer.
float freetypeWidth(const std::string& bytes, const char* text, int px) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                     static_cast<FT_Long>(bytes.size()), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, px);
  float w = 0;
  for (const char* c = text; *c; ++c) {
    FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
    w += static_cast<float>(face->glyph->advance.x) / 64.0f;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return w;
}

TEST_F(GraphicsTest, TextPreferredSizesComeFromTheFontMetrics) {
  const std::string serif = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
  ASSERT_FALSE(serif.empty());
  Asset fontAsset("Serif", AssetKind::Font, serif);
  UIElement& e = element("Label", {1000, 400});
  Text& text = e.sceneObject().addComponent<Text>();
  ASSERT_TRUE(text.setFontAsset(fontAsset));
  text.fontSize = 40;
  text.text = "Bingo 75";
  EXPECT_NEAR(text.preferredWidth(), freetypeWidth(serif, "Bingo 75", 40), 1e-3);
  const float line = text.activeFont().lineHeight(40);
  EXPECT_NEAR(text.preferredHeight(), line, 1e-3);
  // Rich text: tags take no room, a larger size widens its part, trailing spaces don't count.
  text.text = "<b>Bingo</b> <size=80>7</size>5  ";
  float bold = 0;
  for (char c : std::string("Bingo"))
    bold += text.activeFont().glyph(c, 40, FontStyle::Bold).advance;
  EXPECT_GT(bold, freetypeWidth(serif, "Bingo", 40));  // synthesized bold is wider
  EXPECT_NEAR(text.preferredWidth(),
              bold + freetypeWidth(serif, " ", 40) + freetypeWidth(serif, "7", 80) +
                  freetypeWidth(serif, "5", 40),
              1e-3);
  text.supportRichText = false;
  EXPECT_NEAR(text.preferredWidth(), freetypeWidth(serif, "<b>Bingo</b> <size=80>7</size>5", 40),
              1e-3);
  text.supportRichText = true;

  // Wrapping at the rectangle's width: three words of which two fit a line.
  const float word = freetypeWidth(serif, "Daub", 40), space = freetypeWidth(serif, " ", 40);
  e.setSizeDelta({2 * word + space + 1, 400});
  text.text = "Daub Daub Daub";
  EXPECT_NEAR(text.preferredHeight(), 2 * line, 1e-3);
  TextGenerator g = text.generate();
  ASSERT_EQ(g.lines().size(), 2u);
  EXPECT_EQ(g.lines()[1].startCharIdx, 8);  // spaces make no quads
  EXPECT_EQ(g.quadCount(), 12);
  // Truncation drops lines that do not fit; a line feed breaks.
  e.setSizeDelta({1000, line * 1.5f});
  text.text = "one\ntwo";
  EXPECT_EQ(text.generate().lines().size(), 1u);
  text.verticalOverflow = VerticalWrapMode::Overflow;
  EXPECT_EQ(text.generate().lines().size(), 2u);

  // Alignment: centred text is centred on the rectangle.
  text.text = "Daub";
  text.alignment = TextAnchor::MiddleCenter;
  Mesh m = text.buildMesh();
  float x0 = 1e9, x1 = -1e9;
  for (auto& v : m.vertices) {
    x0 = std::min(x0, v.position.x);
    x1 = std::max(x1, v.position.x);
  }
  EXPECT_NEAR((x0 + x1) / 2, 0, 3);

  // A quad tag is one glyph of its size with zero texture coordinates; colour tags colour.
  text.text = "a<quad size=40 width=1.5/><color=#ff000080>b</color>";
  m = text.buildMesh();
  ASSERT_EQ(m.vertices.size(), 12u);
  EXPECT_NEAR(m.vertices[6].position.x - m.vertices[4].position.x, 60, 1e-3);
  EXPECT_EQ(m.vertices[4].uv0, (Vec4{}));
  EXPECT_FLOAT_EQ(m.vertices[8].color.r, 1);
  EXPECT_FLOAT_EQ(m.vertices[8].color.g, 0);
  EXPECT_NEAR(m.vertices[8].color.a, 128 / 255.0, 1e-6);

  // Not a font: refused, the font kept.
  EXPECT_FALSE(text.setFontAsset(Asset("Bad", AssetKind::Font, "not a font")));
  EXPECT_EQ(text.activeFont().name(), "Serif");
}

}  // namespace
}  // namespace morvane::engine::testing
