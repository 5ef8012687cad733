/*
 * Turns a text element's fields into mesh quads: settings() gathers the fields with the element's
 * size, pivot and canvas scale, generate() lays the text out, and populateMesh() copies the quads.
 * The preferred sizes use the same settings, so measured and drawn text share font, style and
 * scale.
 */
#include "engine/ui/text.h"

#include <map>
#include <tuple>

#include "engine/assets/asset.h"
#include "engine/render/vertex_helper.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
// Font assets read once each while a text uses them; keyed by the asset's name and its bytes'
// identity and size.
using FontKey = std::tuple<std::string, const void*, std::size_t>;
// Weak entries let a font be freed when its last user drops it, while texts using the same asset
// share one copy.
std::map<FontKey, std::weak_ptr<Font>>& fontCache() {
  static std::map<FontKey, std::weak_ptr<Font>> cache;
  return cache;
}
}  // namespace

bool Text::setFontAsset(const Asset& asset) {
  auto& cache = fontCache();
  const FontKey key{asset.name(), static_cast<const void*>(asset.bytes().data()),
                    asset.bytes().size()};
  std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = cache.find(key); it != cache.end())
    if (auto shared = it->second.lock()) {
      font = shared;
      return true;
    }
  auto loaded = Font::fromBytes(asset.name(), asset.bytes());
  // A failed load leaves both the cache and the current font as they were.
  if (!loaded) return false;
  cache[key] = loaded;
  font = std::move(loaded);
  return true;
}

Font& Text::activeFont() const {
  if (font) return *font;
  return *Font::fallback();
}

TextGenerationSettings Text::settings() const {
  TextGenerationSettings s;
  s.font = font;
  s.fontSize = fontSize;
  s.fontStyle = fontStyle;
  s.lineSpacing = lineSpacing;
  s.richText = supportRichText;
  s.alignment = alignment;
  s.horizontalOverflow = horizontalOverflow;
  s.verticalOverflow = verticalOverflow;
  s.extents = element().size();
  s.pivot = element().pivot();
  s.color = color();
  // Without a canvas, pixelsPerUnit keeps the default of the settings.
  if (const Canvas* c = canvas()) s.pixelsPerUnit = c->rootCanvas()->scaleFactor();
  return s;
}

float Text::preferredWidth() const {
  return TextGenerator::preferredWidth(text, settings());
}

float Text::preferredHeight() const {
  return TextGenerator::preferredHeight(text, settings());
}

const Texture* Text::mainTexture() const {
  return &activeFont().atlas();
}

// Runs the whole layout again on each call; nothing is kept between calls.
TextGenerator Text::generate() const {
  TextGenerator g;
  g.populate(text, settings());
  return g;
}

void Text::populateMesh(VertexHelper& vh) const {
  const TextGenerator g = generate();
  const auto& v = g.vertices();
  // Vertices come in groups of four, one group per quad.
  for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
    const UIVertex quad[4] = {v[i], v[i + 1], v[i + 2], v[i + 3]};
    vh.addUIVertexQuad(quad);
  }
}

}  // namespace morvane::engine
