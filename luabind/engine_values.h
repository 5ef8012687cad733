#pragma once

namespace morvane::luabind {

class Interpreter;

// Binds the engine's small value types as copied values under the `Engine` table:
// Engine.Vector2/Vector3/Vector4 (x, y, z, w), Engine.Quaternion (x, y, z, w; identity by
// default), Engine.Color (r, g, b, a) and Engine.Rect (x, y, width, height, xMax, yMax,
// Contains) and Engine.RectOffset (left, right, top, bottom, horizontal, vertical). Each is built
// with Type.New(...) or Type(...), all components optional.
void bindEngineValues(Interpreter& lua);

}  // namespace morvane::luabind
