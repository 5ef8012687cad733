/*
 * Lays out text whose tags stand for inline objects and finds where those objects belong. setText
 * keeps the caller's string, raises needUpdate and stores the generated markup. The mesh build
 * then matches quad numbers against pHIdxSet, gathers the centres in posList and, on the first
 * build after a change, calls placeholdersLaidOut. A flag still raised at late update makes
 * onLateUpdate build the mesh itself.
 */
#include "src/effects/placeholder_text.h"

#include <charconv>

#include "engine/render/vertex_helper.h"
#include "src/util/common_utils.h"
#include "src/util/regex.h"
#include "src/util/utf8_text.h"

namespace morvane {

std::string placeholderQuad(int fontSize, float width) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, width).ptr;
  return "<quad size=" + std::to_string(fontSize) + " width=" + std::string(digits, end) + ">";
}

void PlaceholderText::setText(std::string_view value) {
  oriStr = std::string(value);
  needUpdate = true;
  text = GenerateText(oriStr);
}

void PlaceholderText::onCreate() {
  Text::onCreate();
  if (verticalOverflow == engine::VerticalWrapMode::Truncate)
    verticalOverflow = engine::VerticalWrapMode::Overflow;
}

void PlaceholderText::onLateUpdate() {
  if (needUpdate) (void)buildMesh();
}

std::string PlaceholderText::replaceTags(
    std::string_view input, const Regex& tag,
    const std::function<std::string(const RegexMatch&)>& replace) {
  std::string out;
  std::size_t copied = 0;
  for (const RegexMatch& m : tag.findAll(input)) {
    out.append(input.substr(copied, m.position() - copied));
    out += replace(m);
    copied = m.position() + m.text().size();
  }
  out.append(input.substr(copied));
  return out;
}

void PlaceholderText::recordPlaceholderIndices(std::string_view replaced) {
  std::string bare = CommonUtils::trim_rich_string(replaced);
  // Spaces inside the tags go too, so a placeholder reads "<quadsize=24width=4>" here, which the
  // pattern still matches.
  std::erase_if(bare, [](char c) { return c == ' ' || c == '\n'; });
  static const Regex placeholder{std::string(PlaceHolderRegex)};
  // With two-digit font sizes an earlier placeholder is 20 characters ("width=4") or 22 long;
  // its real length also holds for sizes of one or three digits.
  std::size_t earlier = 0;
  int i = 0;
  for (const RegexMatch& m : placeholder.findAll(bare)) {
    const auto p = utf8CharacterCount(std::string_view(bare).substr(0, m.position()));
    // For "ab", a 20-character placeholder, "c" and another placeholder, the first gets 2 and the
    // second 23 + 1 - 20 = 4.
    pHIdxSet.insert(static_cast<int>(p + static_cast<std::size_t>(i) - earlier));
    earlier += utf8CharacterCount(m.text());
    ++i;
  }
}

void PlaceholderText::populateMesh(engine::VertexHelper& vh) const {
  posList.clear();
  const engine::TextGenerator g = generate();
  const auto& v = g.vertices();
  // The generator places glyphs in the element's units already (pixel sizes divided by the
  // canvas' pixels per unit).
  for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
    engine::UIVertex quad[4] = {v[i], v[i + 1], v[i + 2], v[i + 3]};
    // A quad without area is not drawn, yet it still counts in i / 4.
    if (quad[0].position == quad[2].position && quad[1].position == quad[3].position) continue;
    if (pHIdxSet.contains(static_cast<int>(i / 4))) {
      engine::Vec3 centre;
      for (auto& corner : quad) {
        corner.uv0 = {0, 0, 0, 0};
        centre = centre + corner.position;
      }
      posList.push_back(centre * 0.25f);
    }
    vh.addUIVertexQuad(quad);
  }
  if (needUpdate) {
    // Lowered before the hook runs, so a change flagged during the hook waits for the next build.
    needUpdate = false;
    placeholdersLaidOut();
  }
}

}  // namespace morvane
