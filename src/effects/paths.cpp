/*
 * Supplies the motion maths of the effects: Bezier points, a timed walk along a Catmull path, the
 * placing of a ray between two points and the phases of its shader values. The two stateful
 * classes are driven by time steps, CatmullPath from StartMove and ColorRayPhases from
 * changeState. Results are handed back as values; nothing here moves an object.
 */
#include "src/effects/paths.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace morvane::effects {

using engine::Vec3;

Vec3 Bezier::BezierCurve(Vec3 p0, Vec3 p1, float t) {
  return (1 - t) * p0 + t * p1;
}

Vec3 Bezier::BezierCurve(Vec3 p0, Vec3 p1, Vec3 p2, float t) {
  const float u = 1 - t;
  return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

Vec3 Bezier::BezierCurve(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t) {
  const float u = 1 - t;
  // The weights sum to 1, at t = 0.5 being 0.125, 0.375, 0.375 and 0.125; t is not clamped.
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

void CatmullPath::AddWayPoint(Vec3 point, bool clear) {
  if (clear) wayvecs.clear();
  wayvecs.push_back(point);
}

void CatmullPath::StartMove() {
  cat_timer = 0;
  cat_stay = false;
}

CatmullPath::Step CatmullPath::step(float dt) {
  if (cat_stay) return {};
  cat_timer += dt;
  if (cat_timer <= 0) return {};
  const float T = cat_timescale * cat_timer;
  // The whole part of u picks the segment and the fraction the place in it; sq_factor makes the
  // speed change over time.
  const float u = T + sq_factor * T * T;
  const int i = static_cast<int>(u);
  // A segment needs points i to i + 3, so five points allow i = 0 and 1 and the path runs from the
  // second point to the fourth. Casting the size to int keeps the subtraction from wrapping on a
  // short list.
  if (i > static_cast<int>(wayvecs.size()) - 4) {
    cat_stay = true;
    return {std::nullopt, true};
  }
  const Vec3 p0 = wayvecs[i], p1 = wayvecs[i + 1], p2 = wayvecs[i + 2], p3 = wayvecs[i + 3];
  const float f = u - static_cast<float>(i);
  // The next segment's m1 equals this one's m2, so the direction does not jump at a way point.
  const Vec3 m1 = factor * (p2 - p0), m2 = factor * (p3 - p1), d = p2 - p1;
  const Vec3 position =
      p1 + m1 * f + (3 * d - 2 * m1 - m2) * (f * f) + (-2 * d + m1 + m2) * (f * f * f);
  return {position, false};
}

namespace {
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
// Unsigned angle between two 2D directions, in degrees.
float rayAngleBetween(float ax, float ay, float bx, float by) {
  const float dot = ax * bx + ay * by;
  const float len = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
  // Rounding can push the quotient just past 1, where acos gives NaN.
  return std::acos(std::clamp(dot / len, -1.0f, 1.0f)) * kDegrees;
}
}  // namespace

engine::Result<RayGeometry> rayGeometry(Vec3 start, Vec3 end) {
  const Vec3 v = end - start;
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  // Checked on the square, 20 * 20, so the root below is of a positive number and the division by
  // length is defined.
  if (squared <= 400) {
    return engine::Result<RayGeometry>::failure("color ray: start and end are " +
                                                std::to_string(std::sqrt(squared)) +
                                                " units apart, the ray needs more than 20");
  }
  RayGeometry g;
  g.length = std::sqrt(squared - 400);
  const float phi = std::atan(10 / g.length) * kDegrees;
  float theta = 0;
  const Vec3 below = end + Vec3{0, -20, 0};
  if (v.x > 0 && v.y > 0) {
    theta = rayAngleBetween(v.x, v.y, 1, 0);
    g.tipPosition = end;
  } else if (v.x > 0) {
    theta = -rayAngleBetween(v.x, v.y, 1, 0);
    g.tipPosition = below;
    g.tipFlipped = true;
  } else if (v.y > 0) {
    theta = 180 - rayAngleBetween(v.x, v.y, -1, 0);
    g.tipPosition = end;
  } else {
    theta = rayAngleBetween(v.x, v.y, -1, 0) - 180;
    g.tipPosition = below;
    g.tipFlipped = true;
  }
  const float s = v.x > 0 ? 1.0f : -1.0f;
  // For v = (30,40,0) length is 45.83, phi 12.31 and theta 53.13, giving 40.82 degrees. Nearly
  // vertical rays skip the correction, and leftward ones add phi.
  g.rotationZ = std::fabs(v.x) <= 1 ? theta : theta - s * phi;
  return g;
}

namespace {
float clampedLerp(float a, float b, float t) {
  return engine::lerp(a, b, std::clamp(t, 0.0f, 1.0f));
}
}  // namespace

bool ColorRayPhases::changeState(RayState state, float randomValue) {
  rayState_ = state;
  rayTimer_ = 0;
  switch (state) {
    case RayState::Ray_Progress:
      tipVisible_ = false;
      startRand_ = randomValue;
      shader_ = {0.2f, startRand_, 0};
      return false;
    case RayState::Ray_Stay:
      // True is returned on entering this state alone, which lets DOUpdate report the finished
      // growth once.
      return true;
    case RayState::Ray_Decress:
      shader_.progress = 0.96f;
      tipVisible_ = false;
      return false;
    case RayState::Ray_None:
      return false;
  }
  return false;
}

bool ColorRayPhases::DOUpdate(float dt) {
  switch (rayState_) {
    case RayState::Ray_Progress:
      // The timer runs from 0 to 1, so a phase lasts 1 / delta seconds when dt is in seconds: a
      // delta of 2 takes half a second.
      rayTimer_ += delta_progress * dt;
      shader_.progress = clampedLerp(0.2f, 0.99f, rayTimer_);
      shader_.randIndex = startRand_ + rayTimer_ * 0.2f;
      if (rayTimer_ >= 1) return changeState(RayState::Ray_Stay);
      if (rayTimer_ >= 0.97f) tipVisible_ = true;
      return false;
    case RayState::Ray_Stay:
      rayTimer_ += delta_stay * dt;
      if (rayTimer_ >= 1) changeState(RayState::Ray_Decress);
      return false;
    case RayState::Ray_Decress:
      rayTimer_ += delta_decress * dt;
      shader_.dissolveAlphaClip = clampedLerp(0.1f, 1, rayTimer_);
      shader_.randIndex = startRand_ + rayTimer_ * 0.1f;
      if (rayTimer_ >= 1) {
        // Only state and timer are reset; shader_ keeps its fully dissolved values.
        rayState_ = RayState::Ray_None;
        rayTimer_ = 0;
      }
      return false;
    case RayState::Ray_None:
      return false;
  }
  return false;
}

}  // namespace morvane::effects
