#pragma once

namespace morvane {

// Template component types HyperText and MixText (called from registerUiComponentTemplates).
void registerRichTextTemplates();

}  // namespace morvane
