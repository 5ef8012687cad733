#pragma once

namespace morvane {

// Adds the pointer-input components to the template component types (called by
// registerUiComponentTemplates).
void registerPointerComponentTemplates();

}  // namespace morvane
