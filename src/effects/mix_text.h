#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_object.h"
#include "engine/tracked.h"
#include "src/effects/placeholder_text.h"

namespace morvane {

// A text with prepared objects inline: each tag "<N>" (one digit, the width factor) becomes a
// placeholder glyph of the font's size, and the objects of itemList move to the placeholders in
// order on the first frame after the text is laid out.
class MixText : public PlaceholderText {
 public:
  static constexpr std::string_view itemRegex = "<(\\d)>";
  static constexpr int sizeScale = 50;  // kept beside HyperText's; no scale is applied here

  std::string typeName() const override { return "MixText"; }

  std::vector<engine::Ref<engine::SceneObject>> itemList;
  mutable bool doSetPos = false;

  void SetText(std::string_view value) { setText(value); }
  std::string GenerateText(std::string_view input) override;
  // The placeholder for one item tag: width = the captured digit; a match without exactly one
  // capture stays as it is.
  std::string PlaceHolder(const RegexMatch& match) const;

 protected:
  void onUpdate() override;
  void placeholdersLaidOut() const override { doSetPos = true; }
};

}  // namespace morvane
