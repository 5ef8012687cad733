#include "src/effects/hyper_text.h"

#include "src/util/regex.h"

namespace morvane {

std::string HyperText::EmojiPlaceHolder(const RegexMatch& match) {
  const std::string name(match.group(1).value_or(""));
  if (!hasEmoji(name)) return std::string(match.text());
  emojiNameList.push_back(name);
  return placeholderQuad(fontSize, normalWidth);
}

std::string HyperText::GenerateText(std::string_view input) {
  emojiNameList.clear();
  pHIdxSet.clear();
  posList.clear();
  static const Regex tag{std::string(EmojiRegex)};
  std::string replaced =
      replaceTags(input, tag, [this](const RegexMatch& m) { return EmojiPlaceHolder(m); });
  recordPlaceholderIndices(replaced);
  return replaced;
}

void HyperText::onUpdate() {
  if (!doGenEmoji) return;
  doGenEmoji = false;
  showEmoji();
}

bool HyperText::hasEmoji(std::string_view) const {
  return false;
}

void HyperText::showEmoji() {}

}  // namespace morvane
