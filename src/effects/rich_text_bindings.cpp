/*
 * Exposes the two rich text classes to Lua, each derived from Engine.Text. Reading the text
 * property gives the string as the script set it, tags included, while writing it goes through
 * setText and so regenerates the placeholders. The functions that replace a single tag take plain
 * strings from scripts, whereas the C++ methods need a regex match, so replaceOneTag rebuilds that
 * match first.
 */
#include "src/effects/rich_text_bindings.h"

#include <string>
#include <string_view>

#include "engine/skeletal/skeleton_graphic.h"
#include "engine/ui/text.h"
#include "luabind/luabind.h"
#include "src/effects/hyper_text.h"
#include "src/effects/mix_text.h"
#include "src/util/regex.h"

namespace morvane {

namespace {
using luabind::Class;

// Scripts hand a replacement function the matched tag's text: it is matched again here, and
// text that is not one tag comes back unchanged.
template <class Replace>
std::string replaceOneTag(std::string_view tagText, std::string_view pattern, Replace replace) {
  // The pattern is compiled on each call, which suits occasional script calls; setting a whole
  // text does not come through here.
  const Regex tag{std::string(pattern)};
  auto m = tag.find(tagText);
  // The first match must start at 0 and cover the whole input. For "<smile>!" the match is 7 of 8
  // characters long, so the string comes back as it was instead of losing its last character.
  if (!m || m->position() != 0 || m->text().size() != tagText.size()) return std::string(tagText);
  return replace(*m);
}

// GenerateText is callable on its own: it returns the markup and records the emoji, but the
// caller's string behind the text property stays as it was.
void bindHyperText(luabind::Interpreter& lua) {
  Class<HyperText>(lua, "HyperText")
      .base<engine::Text>()
      .constant("EmojiRegex", std::string(HyperText::EmojiRegex))
      .doc("Pattern of an emoji tag: a word between angle brackets, captured as the name")
      .constant("PlaceHolderRegex", std::string(HyperText::PlaceHolderRegex))
      .doc("Pattern of a placeholder glyph tag")
      .constant("sizeScale", HyperText::sizeScale)
      .doc("Font size at which an emoji is drawn at scale 1")
      .constant("normalWidth", static_cast<double>(HyperText::normalWidth))
      .doc("Width factor of an emoji's placeholder")
      .constant("bigWidth", static_cast<double>(HyperText::bigWidth))
      .doc("Width factor of a big emoji's placeholder")
      .property(
          "text", [](HyperText& t) { return t.getText(); },
          [](HyperText& t, std::string_view value) { t.setText(value); })
      .doc("The text as set (emoji tags included); setting it lays out placeholders for emoji")
      .method("GenerateText",
              [](HyperText& t, std::string_view input) { return t.GenerateText(input); })
      .doc("The text with each emoji tag replaced by its placeholder (records the emoji)")
      .method("EmojiPlaceHolder",
              [](HyperText& t, std::string_view tag) {
                // The lambda holds the text by reference, which is sound because replaceOneTag
                // calls it before returning and does not keep it.
                return replaceOneTag(tag, HyperText::EmojiRegex,
                                     [&](const RegexMatch& m) { return t.EmojiPlaceHolder(m); });
              })
      .doc("The placeholder for one emoji tag, or the tag unchanged when it names no emoji")
      .property(
          "emojiProtype", [](HyperText& t) { return t.emojiProtype.get(); },
          [](HyperText& t, engine::skeletal::SkeletonGraphic* g) { t.emojiProtype = g; })
      .doc("The animated emoji copied for each tag (its skeleton's animations name the emoji)")
      .field("bigEmoji", &HyperText::bigEmoji)
      .doc("Names of the emoji given the wide placeholder");
}

// Follows the same shape as HyperText, with a SetText method beside the property. The itemList
// field is bound directly, so scripts supply the objects themselves, in the order of the tags they
// fill.
void bindMixText(luabind::Interpreter& lua) {
  Class<MixText>(lua, "MixText")
      .base<engine::Text>()
      .constant("itemRegex", std::string(MixText::itemRegex))
      .doc("Pattern of an item tag: one digit between angle brackets, the width factor")
      .constant("PlaceHolderRegex", std::string(MixText::PlaceHolderRegex))
      .doc("Pattern of a placeholder glyph tag")
      .constant("sizeScale", MixText::sizeScale)
      .doc("Kept beside HyperText's; items are not scaled")
      .property(
          "text", [](MixText& t) { return t.getText(); },
          [](MixText& t, std::string_view value) { t.setText(value); })
      .doc("The text as set (item tags included); setting it lays out placeholders for items")
      .method("SetText", [](MixText& t, std::string_view value) { t.SetText(value); })
      .doc("Same as setting text")
      .method("GenerateText",
              [](MixText& t, std::string_view input) { return t.GenerateText(input); })
      .doc("The text with each item tag replaced by its placeholder")
      .method("PlaceHolder",
              [](MixText& t, std::string_view tag) {
                // Here the match carries the digit that becomes the width, so a string that fails
                // the full match has no width to offer and is returned as given.
                return replaceOneTag(tag, MixText::itemRegex,
                                     [&](const RegexMatch& m) { return t.PlaceHolder(m); });
              })
      .doc("The placeholder for one item tag (width = its digit), or the text unchanged")
      .field("itemList", &MixText::itemList)
      .doc("The objects moved to the placeholders, in order");
}
}  // namespace

// Engine.Text must already be bound when this runs, since both classes name it as their base.
void bindRichTextClasses(luabind::Interpreter& lua) {
  bindHyperText(lua);
  bindMixText(lua);
}

}  // namespace morvane
