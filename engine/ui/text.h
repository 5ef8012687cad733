#pragma once

#include <memory>
#include <string>

#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text_generator.h"

namespace morvane::engine {

class Asset;

// A graphic that draws text with a font (the fallback font when none is set), laid out in its
// rectangle by the text generator. Its main texture is the font's glyph atlas.
class Text : public Graphic {
 public:
  Text() = default;
  std::string typeName() const override { return "Text"; }

  std::string text;
  std::shared_ptr<Font> font;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool supportRichText = true;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;

  // Sets the font from a font asset's bytes (kept per asset for the process); false when the
  // asset is not a font the rasterizer reads (the font is then unchanged).
  bool setFontAsset(const Asset& asset);
  Font& activeFont() const;

  TextGenerationSettings settings() const;
  // Sizes from the font's metrics: the unwrapped width, and the height at the current width.
  float preferredWidth() const override;
  float preferredHeight() const override;
  const Texture* mainTexture() const override;
  // The generator of the last mesh build (lines, quads).
  TextGenerator generate() const;

 protected:
  explicit Text(FrameHooks hooks) : Graphic(hooks) {}
  void populateMesh(VertexHelper& vh) const override;
};

}  // namespace morvane::engine
