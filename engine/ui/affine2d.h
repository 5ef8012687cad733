#pragma once

#include <cmath>

#include "engine/math.h"

namespace morvane::engine {

// A 2D affine map (x' = a x + c y + tx, y' = b x + d y + ty): the part of a scene object's
// transform the UI uses. Rotation is taken about the z axis.
struct Affine2D {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  friend Affine2D operator*(const Affine2D& m, const Affine2D& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
  }
  float determinant() const { return a * d - b * c; }
  // The inverse map; identity-free maps (zero scale) give nullopt-like false through ok.
  bool invert(Affine2D& out) const {
    const float det = determinant();
    if (std::fabs(det) < 1e-12f) return false;
    const float inv = 1.0f / det;
    out.a = d * inv;
    out.b = -b * inv;
    out.c = -c * inv;
    out.d = a * inv;
    out.tx = -(out.a * tx + out.c * ty);
    out.ty = -(out.b * tx + out.d * ty);
    return true;
  }
  // Translation, rotation about z (from a unit quaternion) and scale, in that order of effect
  // reversed (scale first), as a scene object's local transform applies them.
  static Affine2D fromTransform(Vec3 position, Quat rotation, Vec3 scale) {
    // Angle about z of the quaternion's effect on the x axis.
    const float xx = 1 - 2 * (rotation.y * rotation.y + rotation.z * rotation.z);
    const float xy = 2 * (rotation.x * rotation.y + rotation.w * rotation.z);
    const float angle = std::atan2(xy, xx);
    const float cs = std::cos(angle), sn = std::sin(angle);
    return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, position.x, position.y};
  }
};

}  // namespace morvane::engine
