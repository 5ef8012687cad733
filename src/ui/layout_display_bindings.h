#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The layout helpers, drag and pinch-zoom components and display state helpers, as global
// classes under their own names (called from bindUiComponentClasses).
void bindLayoutDisplayClasses(luabind::Interpreter& lua);

}  // namespace morvane
