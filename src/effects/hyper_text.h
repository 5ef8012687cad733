#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/effects/placeholder_text.h"

namespace morvane {

// A text with animated emoji inline: each tag "<name>" that names an animation of the emoji
// prototype becomes a placeholder glyph of the font's size (wide for the big emoji), and on the
// first frame after the text is laid out a copy of the prototype plays that animation there.
class HyperText : public PlaceholderText {
 public:
  static constexpr std::string_view EmojiRegex = "<(\\w*?)>";
  static constexpr int sizeScale = 50;  // font size of an emoji drawn at scale 1
  static constexpr float normalWidth = 1.5f;
  static constexpr float bigWidth = 4;

  std::string typeName() const override { return "HyperText"; }

  std::vector<std::string> emojiNameList;  // the emoji of the text, in order
  mutable bool doGenEmoji = false;

  std::string GenerateText(std::string_view input) override;
  // The placeholder for one emoji tag, or the tag itself when it names no emoji.
  std::string EmojiPlaceHolder(const RegexMatch& match);

 protected:
  void onUpdate() override;
  void placeholdersLaidOut() const override { doGenEmoji = true; }

 private:
  bool hasEmoji(std::string_view name) const;
  void showEmoji();
};

}  // namespace morvane
