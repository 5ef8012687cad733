/*
 * Describes the engine's small value types to Lua, one builder chain per type. A chain names the
 * class by its dotted path, gives the constructor's argument types with a default for each, then
 * ties script names to C++ members; each doc text describes the entry just before it. The chains
 * share only the interpreter.
 */
#include "luabind/engine_values.h"

#include "engine/math.h"
#include "luabind/class.h"

namespace morvane::luabind {

void bindEngineValues(Interpreter& lua) {
  using namespace engine;
  // The defaults match the constructor arguments by position, so Engine.Vector2(3) gives (3, 0).
  // Scripts read length under the name magnitude.
  Class<Vec2>(lua, "Engine.Vector2")
      .constructor<float, float>(defaults(0.0f, 0.0f))
      .doc("A 2D vector (x, y), zero by default")
      .field("x", &Vec2::x)
      .doc("The x component")
      .field("y", &Vec2::y)
      .doc("The y component")
      .property("magnitude", &Vec2::length)
      .doc("The vector's length");
  Class<Vec3>(lua, "Engine.Vector3")
      .constructor<float, float, float>(defaults(0.0f, 0.0f, 0.0f))
      .doc("A 3D vector (x, y, z), zero by default")
      .field("x", &Vec3::x)
      .doc("The x component")
      .field("y", &Vec3::y)
      .doc("The y component")
      .field("z", &Vec3::z)
      .doc("The z component")
      .property("magnitude", &Vec3::length)
      .doc("The vector's length");
  // Unlike the two vectors above, this one offers no magnitude.
  Class<Vec4>(lua, "Engine.Vector4")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .doc("A 4D vector (x, y, z, w), zero by default")
      .field("x", &Vec4::x)
      .doc("The x component")
      .field("y", &Vec4::y)
      .doc("The y component")
      .field("z", &Vec4::z)
      .doc("The z component")
      .field("w", &Vec4::w)
      .doc("The w component");
  // w comes last and is the one component that defaults to 1: (0, 0, 0, 1) is the identity
  // rotation, while four zeros would not be a unit quaternion.
  Class<Quat>(lua, "Engine.Quaternion")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 1.0f))
      .doc("A rotation (x, y, z, w), none by default")
      .field("x", &Quat::x)
      .doc("The x component")
      .field("y", &Quat::y)
      .doc("The y component")
      .field("z", &Quat::z)
      .doc("The z component")
      .field("w", &Quat::w)
      .doc("The w component");
  // Omitted components stay at 1, so Engine.Color(1, 0) is (1, 0, 1, 1), and alpha has to be given
  // for a colour that is not opaque.
  Class<Color>(lua, "Engine.Color")
      .constructor<float, float, float, float>(defaults(1.0f, 1.0f, 1.0f, 1.0f))
      .doc("A colour (r, g, b, a) from 0 to 1, white by default")
      .field("r", &Color::r)
      .doc("Red, 0 to 1")
      .field("g", &Color::g)
      .doc("Green, 0 to 1")
      .field("b", &Color::b)
      .doc("Blue, 0 to 1")
      .field("a", &Color::a)
      .doc("Alpha, 0 to 1");
  // y is the bottom edge and yMax the top one, so y grows upward.
  Class<Rect>(lua, "Engine.Rect")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .doc("A rectangle (x, y, width, height)")
      .field("x", &Rect::x)
      .doc("The left edge")
      .field("y", &Rect::y)
      .doc("The bottom edge")
      .field("width", &Rect::width)
      .doc("The width")
      .field("height", &Rect::height)
      .doc("The height")
      .property("xMax", &Rect::xMax)
      .doc("The right edge")
      .property("yMax", &Rect::yMax)
      .doc("The top edge")
      .method("Contains", &Rect::contains)
      .doc("True when the point lies inside");
  // The components are ints here, in the order left, right, top, bottom: RectOffset(1, 2, 3, 4)
  // has horizontal 3 and vertical 7.
  Class<RectOffset>(lua, "Engine.RectOffset")
      .constructor<int, int, int, int>(defaults(0, 0, 0, 0))
      .doc("Offsets of a rectangle's edges (left, right, top, bottom), all optional")
      .field("left", &RectOffset::left)
      .doc("Inward offset of the left edge")
      .field("right", &RectOffset::right)
      .doc("Inward offset of the right edge")
      .field("top", &RectOffset::top)
      .doc("Inward offset of the top edge")
      .field("bottom", &RectOffset::bottom)
      .doc("Inward offset of the bottom edge")
      .property("horizontal", &RectOffset::horizontal)
      .doc("left + right")
      .property("vertical", &RectOffset::vertical)
      .doc("top + bottom");
}

}  // namespace morvane::luabind
