/*
 * Swaps emoji tags in a text for placeholder quads and puts animated skeleton objects where the
 * quads are. GenerateText clears the name and position lists together and gathers a name for each
 * tag it replaces. Once doGenEmoji is set, the next update runs showEmoji, which pairs names and
 * positions by index.
 */
#include "src/effects/hyper_text.h"

#include <algorithm>
#include <deque>

#include "engine/scene_object.h"
#include "src/util/regex.h"

namespace morvane {

std::string HyperText::EmojiPlaceHolder(const RegexMatch& match) {
  const std::string name(match.group(1).value_or(""));
  // An unknown name leaves the tag as typed and adds nothing to the list, so names and quads stay
  // one to one.
  if (!hasEmoji(name)) return std::string(match.text());
  emojiNameList.push_back(name);
  const bool big = std::find(bigEmoji.begin(), bigEmoji.end(), name) != bigEmoji.end();
  return placeholderQuad(fontSize, big ? bigWidth : normalWidth);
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
  // Cleared first, so a request made while showEmoji runs is kept for the next update.
  doGenEmoji = false;
  showEmoji();
}

void HyperText::onStart() {
  if (emojiProtype || emojiProtypePath.empty()) return;
  engine::SceneObject* found = sceneObject().findChild(emojiProtypePath);
  emojiProtype = found ? found->getComponent<engine::skeletal::SkeletonGraphic>() : nullptr;
  // A template's text was set before its children (the prototype) existed.
  if (emojiProtype && !oriStr.empty()) setText(std::string(oriStr));
}

bool HyperText::hasEmoji(std::string_view name) const {
  const auto* prototype = emojiProtype.get();
  return prototype && prototype->skeletonData() &&
         prototype->skeletonData()->findAnimation(name) != nullptr;
}

void HyperText::showEmoji() {
  using engine::skeletal::SkeletonGraphic;
  SkeletonGraphic* prototype = emojiProtype.get();
  if (!prototype) return;
  // Emoji of the previous text are used up before the prototype is copied: with 5 old and 3
  // needed, 3 are reused and 2 destroyed at the end.
  std::deque<engine::Ref<SkeletonGraphic>> reuse(emojiList.begin(), emojiList.end());
  emojiList.clear();
  // A font size of 30 with a sizeScale of 60 gives half size.
  const float scale = static_cast<float>(fontSize) / static_cast<float>(sizeScale);
  for (std::size_t k = 0; k < posList.size() && k < emojiNameList.size(); ++k) {
    SkeletonGraphic* emoji = nullptr;
    while (!emoji && !reuse.empty()) {
      emoji = reuse.front().get();
      reuse.pop_front();
    }
    if (!emoji) emoji = &prototype->instantiate(&sceneObject());
    engine::SceneObject& object = emoji->sceneObject();
    object.localPosition = posList[k];
    object.setActive(true);
    const std::string& name = emojiNameList[k];
    engine::skeletal::AnimationState* state = emoji->animationState();
    const engine::skeletal::TrackEntry* current = state ? state->current(0) : nullptr;
    // An emoji already playing the right clip is left alone, so it does not jump back to its
    // start.
    if (state && (!current || current->animationName() != name)) {
      const auto& data = emoji->skeletonData();
      const bool known = data && data->findAnimation(name);
      // The skeleton may have changed since the text was set; a missing clip logs a warning.
      state->setAnimation(0, known ? std::string_view(name) : fallbackEmoji, true);
    }
    object.localScale = engine::Vec3{1, 1, 1} * scale;
    emojiList.emplace_back(emoji);
  }
  for (const auto& left : reuse)
    if (SkeletonGraphic* emoji = left.get()) emoji->sceneObject().destroy();
}

}  // namespace morvane
