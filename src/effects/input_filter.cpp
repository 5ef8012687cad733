/*
 * Checks each typed unit against a list of compiled patterns through the input field's validator
 * hook. The constructor loads the default patterns and installs the hook, and filter then decides
 * what goes in.
 */
#include "src/effects/input_filter.h"

#include <stdexcept>

namespace morvane::effects {

UIInputFieldFilterEmoji::UIInputFieldFilterEmoji() {
  for (std::string_view pattern : kDefaultPatterns) {
    auto compiled = Utf16Regex::compile(pattern);
    if (!compiled) throw std::logic_error(compiled.error());
    patterns_.push_back(std::move(compiled).value());
  }
  // Reads patterns_ at each call, so patterns added or cleared later apply to the next typed unit.
  onValidateInput = [this](const std::string&, int, int unit) {
    return static_cast<int>(filter(static_cast<char16_t>(unit)));
  };
}

engine::Status UIInputFieldFilterEmoji::AddPatterns(std::string_view pattern) {
  auto compiled = Utf16Regex::compile(pattern);
  if (!compiled)
    return engine::Status::failure("UIInputFieldFilterEmoji.AddPatterns: " + compiled.error());
  patterns_.push_back(std::move(compiled).value());
  return {};
}

std::vector<std::string> UIInputFieldFilterEmoji::patterns() const {
  std::vector<std::string> out;
  for (const auto& p : patterns_) out.push_back(p.pattern());
  return out;
}

// With the default patterns U+2708 becomes U+2610 and 'a' comes back unchanged. A pattern that
// needs two units cannot match here.
char16_t UIInputFieldFilterEmoji::filter(char16_t unit) const {
  const std::u16string_view one(&unit, 1);
  for (const auto& p : patterns_)
    if (p.search(one)) return kBallotBox;
  return unit;
}

}  // namespace morvane::effects
