#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/skeletal/skeleton_graphic.h"
#include "engine/tracked.h"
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

  // The animation played for an emoji whose name the prototype's skeleton lacks when it is shown.
  static constexpr std::string_view fallbackEmoji = "laugh";

  std::string typeName() const override { return "HyperText"; }

  // The animated emoji copied for each tag; its skeleton's animations are the emoji names.
  engine::Ref<engine::skeletal::SkeletonGraphic> emojiProtype;
  // For templates: the prototype's path below the text, looked up on the first frame.
  std::string emojiProtypePath;
  // The emoji drawn with the wide factor: the wide clips of the bingo emoji skeleton.
  std::vector<std::string> bigEmoji{"bingo", "jackpot", "applause", "fireworks"};
  std::vector<std::string> emojiNameList;  // the emoji of the text, in order
  std::vector<engine::Ref<engine::skeletal::SkeletonGraphic>> emojiList;  // shown now
  mutable bool doGenEmoji = false;

  std::string GenerateText(std::string_view input) override;
  // The placeholder for one emoji tag, or the tag itself when it names no emoji.
  std::string EmojiPlaceHolder(const RegexMatch& match);

 protected:
  void onStart() override;
  void onUpdate() override;
  void placeholdersLaidOut() const override { doGenEmoji = true; }

 private:
  bool hasEmoji(std::string_view name) const;
  void showEmoji();
};

}  // namespace morvane
