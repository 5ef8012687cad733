#pragma once

namespace morvane {

// The outline, line and mask-image components as template component types (once).
void registerOutlineTemplates();

}  // namespace morvane
