#pragma once

#include <memory>
#include <string>

#include "engine/assets/texture.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

// A font face read from its file's bytes (an asset of kind Font), with a glyph atlas the texts
// that use it draw from. Metrics come from the font rasterizer at whole pixel sizes. Bold and
// italic are synthesized from the regular outlines.
class Font : public Tracked {
 public:
  struct Glyph {
    float advance = 0;   // pixels
    float bearingX = 0;  // left edge of the bitmap from the pen position
    float bearingY = 0;  // top edge of the bitmap above the baseline
    int width = 0, height = 0;
    Vec4 uv;  // (xMin, yMin, xMax, yMax) in the atlas; zero area when blank
  };

  class Key {
    friend class Font;
    Key() = default;
  };
  struct Face;
  Font(Key, std::string name, std::unique_ptr<Face> face);
  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Null when the bytes are not a font the rasterizer reads.
  static std::shared_ptr<Font> fromBytes(std::string name, std::string bytes);
  // The fallback face (DejaVu Sans from the system's font folder); shared by the process. Null
  // only when that file is missing too.
  static std::shared_ptr<Font> fallback();

  const std::string& name() const { return name_; }
  bool hasGlyph(char32_t c) const;
  Glyph glyph(char32_t c, int pixelSize, FontStyle style);
  float ascender(int pixelSize);
  float descender(int pixelSize);  // negative, below the baseline
  float lineHeight(int pixelSize);
  const Texture& atlas() const { return atlas_; }
  // The atlas changed (new glyphs drawn into it): announced once at the start of the next frame,
  // with the runtime's fontTextureRebuilt.
  UIEvent<> textureRebuilt;

 private:
  bool place(int w, int h, int& x, int& y);

  std::string name_;
  std::unique_ptr<Face> face_;
  Texture atlas_;
  int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
  bool atlasFullReported_ = false;
};

}  // namespace morvane::engine
