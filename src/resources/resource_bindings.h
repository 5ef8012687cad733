#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The resource manager as the scripts see it ("Morvane.ResourceManager"): the load forms with
// script functions (called once, then released; a missing one is skipped), the unload forms and
// the manifest lookups. The form of LoadUIPrefab that binds a Lua table to the new instance
// comes with the Lua-driven components. Also the panel, sound and timer managers.
void bindResourceClasses(luabind::Interpreter& lua);

}  // namespace morvane
