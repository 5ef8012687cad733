/*
 * Lays out UTF-8 text with optional inline tags as coloured, textured quads around the element's
 * pivot. parse() flattens the text into items that each carry their full style, populate() gives
 * them advances, breakLines() groups them into lines, and populate() then places the lines from
 * the top down. Glyphs are requested in pixels and divided by pixelsPerUnit, so the layout itself
 * is in element units. The preferred sizes run the same path with overflow allowed and read the
 * content size.
 */
#include "engine/ui/text_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/utf16.h"

namespace morvane::engine {

namespace {

// Tag names are plain ASCII, so replacing other characters with '?' cannot turn a foreign tag into
// a known one.
std::string narrow(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// Accepts a lower-case name or '#' with 3, 4, 6 or 8 hex digits, the fourth part being alpha. On
// false, out is left unchanged.
bool parseColor(const std::string& v, Color& out) {
  static const std::map<std::string, Color> named{
      {"red", {1, 0, 0, 1}},           {"green", {0, 0.5f, 0, 1}},
      {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
      {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
      {"cyan", {0, 1, 1, 1}},          {"magenta", {1, 0, 1, 1}},
      {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
      {"orange", {1, 0.65f, 0, 1}},    {"purple", {0.5f, 0, 0.5f, 1}},
      {"lime", {0, 1, 0, 1}},          {"brown", {0.65f, 0.16f, 0.16f, 1}}};
  if (auto it = named.find(v); it != named.end()) {
    out = it->second;
    return true;
  }
  if (v.size() != 7 && v.size() != 9 && v.size() != 4 && v.size() != 5) return false;
  if (v[0] != '#') return false;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return false;
  // One digit is scaled by 15 and two by 255, so both "#f00" and "#ff0000" give a red of exactly
  // 1.
  auto hex = [&](std::size_t at, std::size_t len) {
    const float value = static_cast<float>(std::strtol(v.substr(at, len).c_str(), nullptr, 16));
    return len == 1 ? value / 15.0f : value / 255.0f;
  };
  const std::size_t w = v.size() >= 7 ? 2 : 1;
  out = {hex(1, w), hex(1 + w, w), hex(1 + 2 * w, w),
         v.size() == 9 || v.size() == 5 ? hex(1 + 3 * w, w) : 1};
  return true;
}

// While colored is false, the text's own colour applies and the color field is not read.
struct Style {
  int size;
  bool bold = false, italic = false;
  bool colored = false;
  Color color;
};

// One character or one inline quad. parse() leaves advance at 0 and populate() fills it in; for a
// line feed it stays 0.
struct Item {
  char32_t c = 0;
  Style style;
  bool quad = false;
  float quadWidth = 1;  // width factor of a quad
  float advance = 0;    // units
};

// Each opening tag pushes its name and the style in force before it, and the matching closing tag
// restores that style. A tag that is unknown, malformed or closed out of order is kept as visible
// text: in "<b><i>x</b>" the "</b>" is drawn, because "i" is innermost.
std::vector<Item> parse(const std::u32string& text, const TextGenerationSettings& s) {
  std::vector<Item> items;
  Style base;
  base.size = s.fontSize;
  base.bold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  base.italic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
  std::vector<std::pair<std::string, Style>> stack;
  Style cur = base;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (s.richText && text[i] == '<') {
      const std::size_t close = text.find('>', i);
      if (close != std::u32string::npos) {
        std::string tag = narrow(text.substr(i + 1, close - i - 1));
        bool handled = false;
        if (!tag.empty() && tag[0] == '/') {
          const std::string name = tag.substr(1);
          if (!stack.empty() && stack.back().first == name) {
            cur = stack.back().second;
            stack.pop_back();
            handled = true;
          }
        } else if (tag == "b" || tag == "i") {
          stack.push_back({tag, cur});
          (tag == "b" ? cur.bold : cur.italic) = true;
          handled = true;
        } else if (tag.rfind("size=", 0) == 0) {
          char* end = nullptr;
          const long v = std::strtol(tag.c_str() + 5, &end, 10);
          // The number must fill the whole value and be positive, so "size=20px" and "size=0" stay
          // in the text as written.
          if (end && *end == 0 && v > 0) {
            stack.push_back({"size", cur});
            cur.size = static_cast<int>(v);
            handled = true;
          }
        } else if (tag.rfind("color=", 0) == 0) {
          std::string v = tag.substr(6);
          if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
          Color c;
          if (parseColor(v, c)) {
            stack.push_back({"color", cur});
            cur.colored = true;
            cur.color = c;
            handled = true;
          }
        } else if (tag.rfind("quad", 0) == 0 && (tag.size() == 4 || tag[4] == ' ')) {
          // A quad is a single item with no closing tag, so nothing is pushed. "<quad size=20
          // width=1.5>" takes 30 units of the line.
          Item q;
          q.quad = true;
          q.style = cur;
          // Attributes: name=value separated by spaces; a trailing slash is allowed.
          std::size_t p = 4;
          while (p < tag.size()) {
            while (p < tag.size() && (tag[p] == ' ' || tag[p] == '/')) ++p;
            const std::size_t eq = tag.find('=', p);
            // Anything after the last name=value pair is ignored, and the quad is still added.
            if (eq == std::string::npos) break;
            std::size_t end = tag.find(' ', eq);
            if (end == std::string::npos) end = tag.size();
            const std::string key = tag.substr(p, eq - p);
            std::string value = tag.substr(eq + 1, end - eq - 1);
            if (!value.empty() && value.back() == '/') value.pop_back();
            if (key == "size") q.style.size = std::max(1, std::atoi(value.c_str()));
            if (key == "width") q.quadWidth = static_cast<float>(std::atof(value.c_str()));
            p = end;
          }
          items.push_back(q);
          handled = true;
        }
        if (handled) {
          // Leaves i on the '>', which the loop's own increment then steps over.
          i = close;
          continue;
        }
      }
    }
    Item item;
    item.c = text[i];
    item.style = cur;
    items.push_back(item);
  }
  return items;
}

FontStyle styleOf(const Style& s) {
  if (s.bold && s.italic) return FontStyle::BoldAndItalic;
  if (s.bold) return FontStyle::Bold;
  if (s.italic) return FontStyle::Italic;
  return FontStyle::Normal;
}

// Size 14 at a scale of 1.5 is 21 pixels. The floor of 1 keeps tiny scales from asking the font
// for size 0.
int pixelSize(int size, float ppu) {
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(size) * ppu)));
}

// Spaces are break points, are left out of a line's width when trailing, and draw nothing. 0x3000
// is the ideographic space.
bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000;
}

struct LaidLine {
  std::size_t begin = 0, end = 0;  // items [begin, end), line feed excluded
  float width = 0;                 // without trailing spaces
  int maxSize = 0;
};

// Breaks items into lines; width limit < 0 means none.
std::vector<LaidLine> breakLines(const std::vector<Item>& items, float limit) {
  std::vector<LaidLine> lines;
  LaidLine line;
  float x = 0;
  std::size_t lastBreak = std::string::npos;  // index after the last space of the line
  // Closes the current line at end and opens the next one at next. The two differ only for a line
  // feed, which belongs to neither line. The width stops at the last item that is not a space, so
  // trailing spaces do not shift centred or right-aligned text.
  auto finish = [&](std::size_t end, std::size_t next) {
    line.end = end;
    float w = 0, trimmed = 0;
    int maxSize = 0;
    for (std::size_t k = line.begin; k < line.end; ++k) {
      w += items[k].advance;
      if (items[k].quad || !isSpace(items[k].c)) trimmed = w;
      maxSize = std::max(maxSize, items[k].style.size);
    }
    line.width = trimmed;
    line.maxSize = maxSize;
    lines.push_back(line);
    line = LaidLine{};
    line.begin = next;
    x = 0;
    lastBreak = std::string::npos;
    for (std::size_t k = next; k < items.size() && k < line.begin; ++k) x += items[k].advance;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (!it.quad && it.c == '\n') {
      finish(i, i + 1);
      continue;
    }
    const bool space = !it.quad && isSpace(it.c);
    // Spaces may run past the limit without causing a break. The small tolerance keeps text that
    // fits exactly from wrapping through rounding, and the test against line.begin gives every
    // line at least one item, however narrow the limit.
    if (limit >= 0 && !space && x + it.advance > limit + 1e-3f && i > line.begin) {
      if (lastBreak != std::string::npos && lastBreak > line.begin) {
        const std::size_t from = lastBreak;
        finish(from, from);
        // The items since the last space move to the new line, so their widths are counted again.
        // With advances of 10 and a limit of 50, "abc defg" breaks at 'e': the first line keeps
        // "abc " and the new one starts with x = 10 for 'd'.
        for (std::size_t k = from; k < i; ++k) x += items[k].advance;
      } else {
        // With no space to break at, the word itself is split before this item.
        finish(i, i);
      }
    }
    x += it.advance;
    if (space) lastBreak = i + 1;
  }
  // Runs even with nothing left, so empty text gives one empty line and a final line feed adds
  // another.
  finish(items.size(), items.size());
  // A line's size when it has no items: the base size is set by the caller.
  return lines;
}

}  // namespace

// Uses the same parser as the layout, so tags that would be drawn as text stay in the result;
// quads are left out and line feeds kept.
std::u32string TextGenerator::plainText(std::string_view text, bool richText) {
  TextGenerationSettings s;
  s.richText = richText;
  std::u32string out;
  for (const Item& it : parse(decodeUtf8(text), s))
    if (!it.quad) out.push_back(it.c);
  return out;
}

void TextGenerator::populate(std::string_view text, const TextGenerationSettings& s) {
  vertices_.clear();
  lines_.clear();
  contentWidth_ = contentHeight_ = 0;
  std::shared_ptr<Font> font = s.font ? s.font : Font::fallback();
  // Without a font the generator stays empty, with content sizes of 0.
  if (!font) return;
  const float ppu = s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 1;
  std::vector<Item> items = parse(decodeUtf8(text), s);
  for (Item& it : items) {
    if (it.quad)
      it.advance = static_cast<float>(it.style.size) * it.quadWidth;
    else if (it.c != '\n')
      it.advance =
          font->glyph(it.c, pixelSize(it.style.size, ppu), styleOf(it.style)).advance / ppu;
  }
  // Negative means no limit, so only line feeds end a line.
  const float limit = s.horizontalOverflow == HorizontalWrapMode::Wrap ? s.extents.x : -1;
  std::vector<LaidLine> lines = breakLines(items, limit);
  // Line heights from the font's metrics at each line's largest size.
  std::vector<float> heights, ascents;
  float total = 0;
  for (LaidLine& l : lines) {
    // A line without items takes the base font size, so blank lines still have height.
    if (l.maxSize == 0) l.maxSize = s.fontSize;
    const int px = pixelSize(l.maxSize, ppu);
    heights.push_back(font->lineHeight(px) / ppu * s.lineSpacing);
    ascents.push_back(font->ascender(px) / ppu);
    total += heights.back();
  }
  // Both content sizes cover all the lines, including those that truncation drops below.
  contentHeight_ = total;
  for (const LaidLine& l : lines) contentWidth_ = std::max(contentWidth_, l.width);

  // Relies on TextAnchor running row by row, three anchors to a row: a value of 5 is column 2, row
  // 1.
  const int column = static_cast<int>(s.alignment) % 3;  // 0 left, 1 centre, 2 right
  const int row = static_cast<int>(s.alignment) / 3;     // 0 upper, 1 middle, 2 lower
  // Coordinates are relative to the pivot: with pivot 0.5, a 200 by 100 box runs from -100 to 100
  // across and from -50 to 50 upwards.
  const float left = -s.pivot.x * s.extents.x;
  const float top = (1 - s.pivot.y) * s.extents.y;
  const float bottom = -s.pivot.y * s.extents.y;
  // The free height is shared out by row. In that box, middle-aligned text 40 high starts at 50 -
  // 60 * 0.5 = 20. Text taller than the box makes the free height negative and starts above the
  // top unless it is aligned to the upper row.
  float y = top - (s.extents.y - total) * (row * 0.5f);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const LaidLine& l = lines[li];
    // Lines are dropped whole: the first one whose lower edge passes the bottom ends the output.
    if (s.verticalOverflow == VerticalWrapMode::Truncate && y - heights[li] < bottom - 1e-3f) break;
    Line out;
    // Counts the quads already written, not characters, since spaces and line feeds produce none.
    out.startCharIdx = quadCount();
    out.height = heights[li];
    out.topY = y;
    out.width = l.width;
    lines_.push_back(out);
    const float baseline = y - ascents[li];
    float x = left + (s.extents.x - l.width) * (column * 0.5f);
    for (std::size_t k = l.begin; k < l.end; ++k) {
      const Item& it = items[k];
      // A tag's colour replaces the text's, but the alphas multiply, so fading the text fades its
      // coloured parts too: 0.5 and 0.5 give 0.25.
      Color color = it.style.colored ? Color{it.style.color.r, it.style.color.g, it.style.color.b,
                                             it.style.color.a * s.color.a}
                                     : s.color;
      if (it.quad) {
        // The quad's lower edge sits at the font's descender for the quad's size, not on the
        // baseline.
        const float d = font->descender(pixelSize(it.style.size, ppu)) / ppu;
        const float x0 = x, x1 = x + it.advance, y0 = baseline + d,
                    y1 = baseline + d + static_cast<float>(it.style.size);
        const Vec2 ps[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const Vec2& p : ps) {
          UIVertex v;
          v.position = {p.x, p.y, 0};
          v.color = color;
          vertices_.push_back(v);
        }
      } else if (!isSpace(it.c)) {
        // Must use the same pixel size and style as the measuring pass, or the glyphs would not
        // match the advances.
        const Font::Glyph g = font->glyph(it.c, pixelSize(it.style.size, ppu), styleOf(it.style));
        if (g.width > 0 && g.height > 0) {
          const float x0 = x + g.bearingX / ppu, y1 = baseline + g.bearingY / ppu;
          const float x1 = x0 + static_cast<float>(g.width) / ppu,
                      y0 = y1 - static_cast<float>(g.height) / ppu;
          // Corners run from lower left to upper left, upper right and lower right; the texture
          // coordinates must keep the same order.
          const Vec2 ps[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
          const Vec2 us[4] = {
              {g.uv.x, g.uv.y}, {g.uv.x, g.uv.w}, {g.uv.z, g.uv.w}, {g.uv.z, g.uv.y}};
          for (int q = 0; q < 4; ++q) {
            UIVertex v;
            v.position = {ps[q].x, ps[q].y, 0};
            v.color = color;
            v.uv0 = {us[q].x, us[q].y, 0, 0};
            vertices_.push_back(v);
          }
        }
      }
      // Applies to spaces and empty glyphs too, which move the pen without drawing.
      x += it.advance;
    }
    y -= heights[li];
  }
}

// Gives the widest line as split by line feeds alone, without its trailing spaces.
float TextGenerator::preferredWidth(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.extents = {0, 0};
  TextGenerator g;
  g.populate(text, s);
  return g.contentWidth_;
}

float TextGenerator::preferredHeight(std::string_view text,
                                     const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  // Only the height is cleared: extents.x still sets where lines wrap, so the result depends on
  // the width passed in.
  s.extents.y = 0;
  TextGenerator g;
  g.populate(text, s);
  return g.contentHeight_;
}

}  // namespace morvane::engine
