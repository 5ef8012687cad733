#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The effects' text fields (UIInputFieldFilterEmoji, HyperInput), global classes derived from
// Engine.InputField.
void bindEffectInputClasses(luabind::Interpreter& lua);

}  // namespace morvane
