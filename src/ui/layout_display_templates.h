#pragma once

namespace morvane {

// Template component types of the layout helpers, drag and zoom components and display state
// helpers (called from registerUiComponentTemplates).
void registerLayoutDisplayTemplates();

}  // namespace morvane
