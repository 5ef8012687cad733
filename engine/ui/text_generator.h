#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/render/mesh.h"
#include "engine/ui/font.h"

namespace morvane::engine {

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

struct TextGenerationSettings {
  std::shared_ptr<Font> font;  // null: the fallback font
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  Vec2 extents;            // the rectangle's size
  Vec2 pivot{0.5f, 0.5f};  // the rectangle's pivot: output is relative to it
  Color color{1, 1, 1, 1};
  float pixelsPerUnit = 1;  // glyphs are rasterized at fontSize x this, placed in units
};

// Lays text out into glyph quads (four vertices each, bottom-left, top-left, top-right,
// bottom-right) with the font's metrics: line breaks at spaces (inside words when a word is
// wider than the line), explicit line feeds, alignment, vertical truncation and the rich-text
// tags <b>, <i>, <size=N>, <color=#RRGGBB[AA] or name> with their closing tags, and
// <quad size=N width=F .../>, an empty glyph of that size whose vertices carry zero texture
// coordinates. Spaces and line feeds make no quads.
class TextGenerator {
 public:
  struct Line {
    int startCharIdx = 0;  // index of the line's first quad
    float height = 0;
    float topY = 0;
    float width = 0;
  };

  void populate(std::string_view text, const TextGenerationSettings& settings);
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<Line>& lines() const { return lines_; }
  int quadCount() const { return static_cast<int>(vertices_.size() / 4); }
  // The size of the text laid out without a width limit (width), and at the given width
  // (height).
  static float preferredWidth(std::string_view text, const TextGenerationSettings& settings);
  static float preferredHeight(std::string_view text, const TextGenerationSettings& settings);
  // The text without rich-text tags (what would be drawn).
  static std::u32string plainText(std::string_view text, bool richText);

 private:
  std::vector<UIVertex> vertices_;
  std::vector<Line> lines_;
  float contentWidth_ = 0;
  float contentHeight_ = 0;
};

}  // namespace morvane::engine
