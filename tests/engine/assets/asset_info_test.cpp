/*
 * Feeds encoded asset bytes, held in strings, to the readers for images, textures, audio, fonts
 * and materials, and checks the facts they give back. The bytes come from fixture files under
 * kContent, from the encodePng, le and oggPage builders, or from a system font when it is
 * installed. Each test pairs input that must be read with input that must be refused. Where a
 * reader also takes a name, the tests require its error text to contain that name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/audio_info.h"
#include "engine/assets/font_info.h"
#include "engine/assets/image_info.h"
#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "tests/support/temp_dir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace morvane::engine {
namespace {

// A PNG of RGBA rows given from the top.
std::string encodePng(int width, int height, const std::vector<unsigned char>& rgba) {
  std::string out;
  // The lambda captures nothing, so it can be passed as a plain function pointer, and the output
  // string travels through the context argument. The stride of width * 4 means the rows are packed
  // with no padding.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

namespace fs = std::filesystem;
const fs::path kContent = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic/bundles";

// Little-endian bytes: le(44100, 4) gives 44 AC 00 00 in hex. Bytes past the eighth are zero,
// because shifting a 64-bit value by 64 or more is undefined; le(0, 12) depends on this.
std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xff : 0);
  return out;
}

// An OGG page: capture pattern, version, header type, granule position, serial, sequence,
// checksum (unchecked here), one segment.
std::string oggPage(std::uint64_t granule, const std::string& packet) {
  // The packet size goes into a single segment byte, where 255 would mean that the packet
  // continues, so packets must stay under 255 bytes.
  return "OggS" + std::string(1, '\0') + std::string(1, '\0') + le(granule, 8) + le(1, 4) +
         le(0, 4) + le(0, 4) + std::string(1, '\1') +
         std::string(1, static_cast<char>(packet.size())) + packet;
}

TEST(AssetInfo, ImagesGiveTheirPixelSize) {
  auto size = readImageSize(testing::readFile(kContent / "common/Icon.png"));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 3);
  EXPECT_EQ(size->height, 2);
  EXPECT_FALSE(readImageSize("\x89PNG but not really"));
  EXPECT_FALSE(readImageSize(""));
}

TEST(AssetInfo, TexturesTakeTheImagesSizeWithRowsFromTheBottom) {
  // Top row red, bottom row blue.
  const std::string png = encodePng(2, 2,
                                    {255, 0, 0, 255, 255, 0, 0, 255,  //
                                     0, 0, 255, 255, 0, 0, 255, 128});
  // The starting size differs from the image's, so the checks below show that loading replaces it.
  Texture texture(256, 256);
  ASSERT_TRUE(texture.loadImage(png));
  EXPECT_EQ(texture.width(), 2);
  EXPECT_EQ(texture.height(), 2);
  // y counts up from the bottom, so row 0 is the blue row that was encoded last.
  EXPECT_EQ(texture.getPixel(0, 0), (Color{0, 0, 1, 1}));
  EXPECT_EQ(texture.getPixel(0, 1), (Color{1, 0, 0, 1}));
  EXPECT_NEAR(texture.getPixel(1, 0).a, 128 / 255.0f, 1e-6);
  texture.setPixel(1, 1, {0, 1, 0, 1});
  EXPECT_EQ(texture.getPixel(1, 1), (Color{0, 1, 0, 1}));

  Texture blank(4, 4);
  // A failed load must leave the old size and the transparent pixels as they were.
  EXPECT_FALSE(blank.loadImage("not an image"));
  EXPECT_EQ(blank.width(), 4);
  EXPECT_EQ(blank.getPixel(3, 3), (Color{0, 0, 0, 0}));
}

TEST(AssetInfo, AudioClipsKnowTheirLength) {
  auto wav = readAudioInfo(testing::readFile(kContent / "common/Click.wav"), "Click");
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->sampleRate, 8000);
  EXPECT_EQ(wav->samples, 2000u);
  // 2000 samples at 8000 per second last 0.25 s.
  EXPECT_DOUBLE_EQ(wav->lengthSeconds(), 0.25);

  const std::string id = "\x01vorbis" + le(0, 4) + std::string(1, '\2') + le(44100, 4) + le(0, 12) +
                         std::string(1, '\1');
  // The length comes from the last page's granule position: 88200 samples at 44100 per second make
  // 2 s.
  auto ogg =
      readAudioInfo(oggPage(0, id) + oggPage(0, "comments") + oggPage(88200, "audio"), "Music");
  ASSERT_TRUE(ogg.ok()) << ogg.error();
  EXPECT_EQ(ogg->channels, 2);
  EXPECT_EQ(ogg->sampleRate, 44100);
  EXPECT_DOUBLE_EQ(ogg->lengthSeconds(), 2.0);

  // A RIFF header with no chunks after it, a bare OGG capture pattern, and a format that is
  // neither.
  for (const std::string& bad :
       {std::string("RIFF") + le(4, 4) + "WAVE", std::string("OggS"), std::string("ID3 mp3")}) {
    auto r = readAudioInfo(bad, "Bad.clip");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Bad.clip"), std::string::npos) << r.error();
  }
}

TEST(AssetInfo, FontsAreReadWithTheRasterizer) {
  const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(font)) GTEST_SKIP() << "no DejaVu font installed";
  auto info = readFontInfo(testing::readFile(font), "DejaVuSans");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->family, "DejaVu Sans");
  EXPECT_EQ(info->style, "Book");
  EXPECT_GT(info->glyphCount, 1000);
  EXPECT_EQ(info->unitsPerEm, 2048);
  // The descender lies below the baseline, so it is negative.
  EXPECT_LT(info->descender, 0);
  auto bad = readFontInfo("true but not a font", "Broken.ttf");
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("Broken.ttf"), std::string::npos);
}

TEST(AssetInfo, MaterialsCarryShaderAndProperties) {
  auto m = Material::parse(R"({"shader": "UI/stencil_mask_bottom", "floats": {"_Stencil": 2},
      "vectors": {"_ClipRect": [0, 1, 2, 3]}, "textures": {"_MainTex": "Icon"}})",
                           "ui.brik/Mask");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->shader(), "UI/stencil_mask_bottom");
  EXPECT_FLOAT_EQ(m->getFloat("_Stencil"), 2);
  EXPECT_EQ(m->getVector("_ClipRect"), (Vec4{0, 1, 2, 3}));
  EXPECT_EQ(m->getTexture("_MainTex"), "Icon");
  EXPECT_FALSE(m->hasProperty("_StencilComp"));
  // The copy must hold its own properties: setting 5 on it leaves the 2 in the original.
  Material copy = m.value();
  copy.setFloat("_Stencil", 5);
  EXPECT_FLOAT_EQ(m->getFloat("_Stencil"), 2);

  // In turn: no shader, a float given as text, a vector of two numbers instead of four, and a top
  // level that is not an object.
  for (const char* bad : {R"({"floats": {}})", R"({"shader": "S", "floats": {"_A": "x"}})",
                          R"({"shader": "S", "vectors": {"_V": [1, 2]}})", "[1]"}) {
    auto r = Material::parse(bad, "ui.brik/Mask");
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find("ui.brik/Mask"), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace morvane::engine
