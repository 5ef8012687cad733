#pragma once

#include <optional>
#include <vector>

#include "engine/math.h"
#include "engine/result.h"

namespace morvane::effects {

// Points on Bézier curves in Bernstein form.
struct Bezier {
  static engine::Vec3 BezierCurve(engine::Vec3 p0, engine::Vec3 p1, float t);
  static engine::Vec3 BezierCurve(engine::Vec3 p0, engine::Vec3 p1, engine::Vec3 p2, float t);
  static engine::Vec3 BezierCurve(engine::Vec3 p0, engine::Vec3 p1, engine::Vec3 p2,
                                  engine::Vec3 p3, float t);
};

// Movement along a cardinal spline through way points; the owner applies `position` to its
// scene object and calls the end function when `step` reports the end.
class CatmullPath {
 public:
  float factor = 0.6f;
  float sq_factor = 0.6f;
  float cat_timescale = 1;
  float cat_timer = 0;
  bool cat_stay = true;
  std::vector<engine::Vec3> wayvecs;

  void AddWayPoint(engine::Vec3 point, bool clear);
  void StartMove();
  // Advances by dt; while moving, returns the position. Returns no position and stops when the
  // timeline runs past the last full segment (also when there are fewer than four points).
  struct Step {
    std::optional<engine::Vec3> position;
    bool reachedEnd = false;
  };
  Step step(float dt);
};

enum class RayState { Ray_None = 0, Ray_Progress = 1, Ray_Stay = 2, Ray_Decress = 3 };

// Where a ray from start to end is drawn: its length, rotation and tip placement.
struct RayGeometry {
  float length = 0;
  float rotationZ = 0;  // degrees
  engine::Vec3 tipPosition;
  bool tipFlipped = false;
};
// Fails when the points are closer than the 20 units the ray stops short of the end.
engine::Result<RayGeometry> rayGeometry(engine::Vec3 start, engine::Vec3 end);

// The ray's three phases and the shader values they drive.
class ColorRayPhases {
 public:
  float delta_progress = 0.05f;
  float delta_stay = 0.04f;
  float delta_decress = 0.04f;

  struct Shader {
    float progress = 0;
    float randIndex = 0;
    float dissolveAlphaClip = 0;
  };
  // Enters a state; `randomValue` in [0, 1] is the start offset drawn for Ray_Progress.
  // Returns true when the state is Ray_Stay (the caller sends its host event then).
  bool changeState(RayState state, float randomValue = 0);
  // One frame; returns true when this step entered Ray_Stay.
  bool DOUpdate(float dt);

  RayState rayState() const { return rayState_; }
  float rayTimer() const { return rayTimer_; }
  const Shader& shader() const { return shader_; }
  bool tipVisible() const { return tipVisible_; }

 private:
  RayState rayState_ = RayState::Ray_None;
  float rayTimer_ = 0;
  float startRand_ = 0;
  Shader shader_;
  bool tipVisible_ = false;
};

}  // namespace morvane::effects
