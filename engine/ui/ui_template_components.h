#pragma once

namespace morvane::engine {

// Registers the UI components with scene templates, so that a template's
//   {"type": "Image", "fields": {"color": [1, 1, 1, 1], "type": "Filled", ...}}
// builds the real component. Called by the template registry on first use; idempotent.
void registerUITemplateComponents();

}  // namespace morvane::engine
