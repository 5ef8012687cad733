/*
 * Opens a font face from memory and rasterizes glyphs on first request into one fixed-size atlas.
 * A glyph is cached by character, pixel size and style, and later requests return that record
 * without touching the rasterizer. The face holds one current size, so metrics and glyph loading
 * must set it before they read anything. Atlas space is never given back, so many sizes of the
 * same text use it up.
 */
#include "engine/ui/font.h"

#include "engine/runtime.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "engine/engine_log.h"

namespace morvane::engine {

namespace {
constexpr int kAtlasSize = 2048;
constexpr const char* kFallbackPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}  // namespace

struct Font::Face {
  std::string bytes;  // FreeType reads the face from this memory for its whole life
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int currentSize = 0;
  std::map<std::tuple<char32_t, int, int>, Glyph> glyphs;

  // The face must go before its library, because closing the library frees its faces and would
  // leave the face handle dangling.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  bool setSize(int px) {
    px = std::max(px, 1);
    // The current size starts at 0 and requests are at least 1, so the first call always reaches
    // FreeType.
    if (px == currentSize) return true;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return false;
    currentSize = px;
    return true;
  }
};

Font::Font(Key, std::string name, std::unique_ptr<Face> face)
    : name_(std::move(name)), face_(std::move(face)), atlas_(kAtlasSize, kAtlasSize) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::fromBytes(std::string name, std::string bytes) {
  auto face = std::make_unique<Face>();
  face->bytes = std::move(bytes);
  // On either early return the Face is destroyed, and its destructor closes only the handles that
  // were opened.
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Memory_Face(face->library, reinterpret_cast<const FT_Byte*>(face->bytes.data()),
                         static_cast<FT_Long>(face->bytes.size()), 0, &face->face) != 0)
    return nullptr;
  return std::make_shared<Font>(Key{}, std::move(name), std::move(face));
}

std::shared_ptr<Font> Font::fallback() {
  static std::once_flag once;
  static std::shared_ptr<Font> font;
  // A failed load is remembered too: later calls return null without trying the file again.
  std::call_once(once, [] {
    std::ifstream in(kFallbackPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in) font = fromBytes("DejaVuSans", bytes.str());
    if (!font) EngineLog::instance().error(std::string("fallback font missing: ") + kFallbackPath);
  });
  return font;
}

bool Font::hasGlyph(char32_t c) const {
  // Index 0 is the face's missing-glyph entry.
  return FT_Get_Char_Index(face_->face, c) != 0;
}

float Font::ascender(int px) {
  if (!face_->setSize(px)) return 0;
  // FreeType reports these metrics in 1/64 pixel, so 1216 means 19 pixels.
  return static_cast<float>(face_->face->size->metrics.ascender) / 64.0f;
}
float Font::descender(int px) {
  if (!face_->setSize(px)) return 0;
  return static_cast<float>(face_->face->size->metrics.descender) / 64.0f;
}
float Font::lineHeight(int px) {
  if (!face_->setSize(px)) return 0;
  return static_cast<float>(face_->face->size->metrics.height) / 64.0f;
}

// Packs glyphs left to right on shelves with one free pixel between them. In an empty atlas a 10 x
// 12 glyph lands at (1, 1) and the next at x = 12; when the row is full, the next shelf starts at
// y = 1 + 12 + 1 = 14. False means no room, and x and y are left untouched.
bool Font::place(int w, int h, int& x, int& y) {
  if (w + 2 > kAtlasSize || h + 2 > kAtlasSize) return false;
  if (shelfX_ + w + 1 > kAtlasSize) {
    shelfX_ = 1;
    shelfY_ += shelfHeight_ + 1;
    shelfHeight_ = 0;
  }
  if (shelfY_ + h + 1 > kAtlasSize) return false;
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + 1;
  shelfHeight_ = std::max(shelfHeight_, h);
  return true;
}

Font::Glyph Font::glyph(char32_t c, int px, FontStyle style) {
  px = std::max(px, 1);
  const auto key = std::make_tuple(c, px, static_cast<int>(style));
  if (auto it = face_->glyphs.find(key); it != face_->glyphs.end()) return it->second;
  Glyph g;
  FT_Face face = face_->face;
  // Embedded bitmaps are refused so that the bold and italic steps below have an outline to work
  // on.
  if (!face_->setSize(px) || FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
    // Failures are cached as a blank glyph with zero advance, so they are not retried on each
    // request.
    face_->glyphs[key] = g;
    return g;
  }
  if (style == FontStyle::Bold || style == FontStyle::BoldAndItalic)
    FT_GlyphSlot_Embolden(face->glyph);
  if (style == FontStyle::Italic || style == FontStyle::BoldAndItalic)
    FT_GlyphSlot_Oblique(face->glyph);
  // Read after emboldening, which can widen the advance.
  g.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.bearingX = static_cast<float>(face->glyph->bitmap_left);
    g.bearingY = static_cast<float>(face->glyph->bitmap_top);
    int ax = 0, ay = 0;
    // A space has no pixels: it keeps its advance and takes no atlas room.
    if (g.width > 0 && g.height > 0) {
      if (place(g.width, g.height, ax, ay)) {
        // Bitmap rows run from the top; the atlas' from the bottom.
        for (int row = 0; row < g.height; ++row)
          for (int col = 0; col < g.width; ++col) {
            const unsigned char cov = bm.buffer[row * bm.pitch + col];
            // White with the coverage as alpha, so the colour can come from the vertices.
            atlas_.setPixel(ax + col, ay + (g.height - 1 - row), {1, 1, 1, cov / 255.0f});
          }
        const float s = static_cast<float>(kAtlasSize);
        // For a 10-pixel-wide glyph at x = 1, u runs from 1/2048 to 11/2048.
        g.uv = {ax / s, ay / s, (ax + g.width) / s, (ay + g.height) / s};
        if (Runtime* runtime = Runtime::currentOrNull()) runtime->noteFontRebuilt(*this);
      } else if (!atlasFullReported_) {
        atlasFullReported_ = true;
        EngineLog::instance().warning("font \"" + name_ +
                                      "\": glyph atlas is full; further glyphs draw blank");
      }
    }
  }
  face_->glyphs[key] = g;
  return g;
}

}  // namespace morvane::engine
