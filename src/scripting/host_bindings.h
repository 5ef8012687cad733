#pragma once

#include <string>

#include "luabind/value.h"

namespace morvane::engine {
class SceneObject;
}

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Binds every host class of this layer and those below it, in one pass, before any script runs
// (the layer above binds its own classes once the interpreter is made).
void bindHostClasses(luabind::Interpreter& lua);

// Everything this layer shows the scripts: the host classes and the looper. The Lua manager binds
// it into each interpreter it makes; `morvane api` lists it.
void bindScriptSurface(luabind::Interpreter& lua);

// The class behind the scripts' "Morvane.LuaHelper" table, which the layer above adds to.
struct LuaHelperTag {};

// The engine classes under the global table "Engine".
void bindEngineClasses(luabind::Interpreter& lua);

// The engine's UI, pointer input, audio and tween classes under "Engine" (called by
// bindEngineClasses).
void bindEngineUiClasses(luabind::Interpreter& lua);

// Engine.Camera, the canvas' camera and the render pass's events (bound with the component
// kinds, after the canvas).
void bindCameraClasses(luabind::Interpreter& lua);

// Util.Add: destroys every component of the named kind on the object and adds a new one (nil for
// no object or a kind scripts cannot add).
luabind::Value replaceComponentByName(engine::SceneObject* object, const std::string& kind);

}  // namespace morvane
