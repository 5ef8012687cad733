#pragma once

namespace morvane {

// The template types of the effects' text fields (the emoji filter and the rich-text input);
// called from registerUiComponentTemplates.
void registerEffectInputTemplates();

}  // namespace morvane
