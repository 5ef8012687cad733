#pragma once

namespace morvane {

// Registers the scratch card, colour ray, way path and key-frame relay components as template
// component types (called from registerUiComponentTemplates).
void registerScratchComponentTemplates();

}  // namespace morvane
