#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"
#include "engine/ui/input_field.h"
#include "src/util/utf16_regex.h"

namespace morvane::effects {

// A text field that replaces the emoji a player types: every added UTF-16 unit that one of the
// patterns matches (as one-character text) goes in as a ballot box. It starts with any
// surrogate unit (so a character outside the basic multilingual plane becomes two boxes) and
// the dingbats U+2702 to U+27B0. The filter is the field's validator: setting onValidateInput
// replaces it.
class UIInputFieldFilterEmoji : public engine::InputField {
 public:
  static constexpr char16_t kBallotBox = u'\u2610';
  static constexpr std::string_view kDefaultPatterns[] = {"\\p{Cs}", "[\\u2702-\\u27B0]"};

  UIInputFieldFilterEmoji();
  std::string typeName() const override { return "UIInputFieldFilterEmoji"; }

  // Adds a pattern; one that does not compile fails, naming it, and the list stays as it was.
  engine::Status AddPatterns(std::string_view pattern);
  // With no patterns every unit goes in unchanged.
  void ClearPatterns() { patterns_.clear(); }
  std::vector<std::string> patterns() const;

  // The unit that goes in for an added one.
  char16_t filter(char16_t unit) const;

 private:
  std::vector<Utf16Regex> patterns_;
};

}  // namespace morvane::effects
