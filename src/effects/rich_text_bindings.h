#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// HyperText and MixText under their names, deriving from Engine.Text (bound before them).
void bindRichTextClasses(luabind::Interpreter& lua);

}  // namespace morvane
