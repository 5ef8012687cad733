#include "src/effects/scratch_bindings.h"

#include "luabind/luabind.h"
#include "src/effects/input_bindings.h"
#include "src/effects/paths.h"

namespace morvane {

namespace {
using effects::Bezier;
using engine::Vec3;

void bindBezier(luabind::Interpreter& lua) {
  luabind::Class<Bezier>(lua, "Bezier")
      .staticMethod("BezierCurve", static_cast<Vec3 (*)(Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .staticMethod("BezierCurve",
                    static_cast<Vec3 (*)(Vec3, Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .staticMethod("BezierCurve",
                    static_cast<Vec3 (*)(Vec3, Vec3, Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .doc("Point at t on the linear, quadratic or cubic curve (P0, P1[, P2[, P3]], t)");
}
}  // namespace

void bindEffectClasses(luabind::Interpreter& lua) {
  bindBezier(lua);
  bindEffectInputClasses(lua);
}

}  // namespace morvane
