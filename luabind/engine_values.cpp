#include "luabind/engine_values.h"

#include "engine/math.h"
#include "luabind/class.h"

namespace morvane::luabind {

void bindEngineValues(Interpreter& lua) {
  using namespace engine;
  Class<Vec2>(lua, "Engine.Vector2")
      .constructor<float, float>(defaults(0.0f, 0.0f))
      .field("x", &Vec2::x)
      .field("y", &Vec2::y)
      .property("magnitude", &Vec2::length);
  Class<Vec3>(lua, "Engine.Vector3")
      .constructor<float, float, float>(defaults(0.0f, 0.0f, 0.0f))
      .field("x", &Vec3::x)
      .field("y", &Vec3::y)
      .field("z", &Vec3::z)
      .property("magnitude", &Vec3::length);
  Class<Vec4>(lua, "Engine.Vector4")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .field("x", &Vec4::x)
      .field("y", &Vec4::y)
      .field("z", &Vec4::z)
      .field("w", &Vec4::w);
  Class<Quat>(lua, "Engine.Quaternion")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 1.0f))
      .field("x", &Quat::x)
      .field("y", &Quat::y)
      .field("z", &Quat::z)
      .field("w", &Quat::w);
  Class<Color>(lua, "Engine.Color")
      .constructor<float, float, float, float>(defaults(1.0f, 1.0f, 1.0f, 1.0f))
      .field("r", &Color::r)
      .field("g", &Color::g)
      .field("b", &Color::b)
      .field("a", &Color::a);
  Class<Rect>(lua, "Engine.Rect")
      .constructor<float, float, float, float>(defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .field("x", &Rect::x)
      .field("y", &Rect::y)
      .field("width", &Rect::width)
      .field("height", &Rect::height)
      .property("xMax", &Rect::xMax)
      .property("yMax", &Rect::yMax)
      .method("Contains", &Rect::contains);
  Class<RectOffset>(lua, "Engine.RectOffset")
      .constructor<int, int, int, int>(defaults(0, 0, 0, 0))
      .field("left", &RectOffset::left)
      .field("right", &RectOffset::right)
      .field("top", &RectOffset::top)
      .field("bottom", &RectOffset::bottom)
      .property("horizontal", &RectOffset::horizontal)
      .property("vertical", &RectOffset::vertical);
}

}  // namespace morvane::luabind
