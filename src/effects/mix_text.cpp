/*
 * Turns item tags into placeholder quads while the text is generated, then moves the items there
 * in a later update, with doSetPos carrying the request.
 */
#include "src/effects/mix_text.h"

#include <cstdlib>

#include "src/util/regex.h"

namespace morvane {

std::string MixText::PlaceHolder(const RegexMatch& match) const {
  // The count includes the whole match, so 2 means one capture.
  if (match.groupCount() != 2 || !match.group(1)) return std::string(match.text());
  const std::string digit(*match.group(1));
  return placeholderQuad(fontSize, static_cast<float>(std::atof(digit.c_str())));
}

std::string MixText::GenerateText(std::string_view input) {
  pHIdxSet.clear();
  posList.clear();
  static const Regex tag{std::string(itemRegex)};
  std::string replaced =
      replaceTags(input, tag, [this](const RegexMatch& m) { return PlaceHolder(m); });
  // Indices must come from the replaced text, since quads change its length.
  recordPlaceholderIndices(replaced);
  return replaced;
}

void MixText::onUpdate() {
  if (!doSetPos) return;
  doSetPos = false;
  for (std::size_t k = 0; k < posList.size() && k < itemList.size(); ++k)
    if (engine::SceneObject* item = itemList[k].get()) item->localPosition = posList[k];
}

}  // namespace morvane
