#pragma once

namespace morvane {

// Template component types of the stencil masks (called from registerUiComponentTemplates).
void registerMaskComponentTemplates();

}  // namespace morvane
