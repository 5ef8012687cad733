#pragma once

namespace morvane {

// Registers the host's UI components (LiteScroll, RecurWrapScroll, ...) as template component
// types with their fields, for the template reader and for `morvane pack`'s check. Element
// fields name objects by their path below the component's object. Idempotent; main thread.
void registerUiComponentTemplates();

}  // namespace morvane
