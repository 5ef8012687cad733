#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The Util toolbox and digests, and the byte buffer.
void bindFrameClasses(luabind::Interpreter& lua);

}  // namespace morvane
