/*
 * Checks the scratch mask, the splitting of drags into points, Bezier and Catmull curves, and the
 * colour ray's shape and phases against hand-worked numbers or a second calculation made in the
 * test. The mask tests get an initialised surface from one helper, scratch it at points measured
 * from its middle, then read back pixel alpha and the running count. The path and ray tests start
 * their object first and then step it through time, comparing what the steps report with the
 * expected moment of change. Each test builds its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/effects/paths.h"
#include "src/effects/scratch_surface.h"

namespace morvane::effects {
namespace {

using engine::Vec2;
using engine::Vec3;

// The creation check is an EXPECT because gtest's ASSERT macros return without a value and so need
// a void function.
ScratchSurface surface(int w, int h) {
  auto made = ScratchSurface::create(w, h);
  EXPECT_TRUE(made.ok());
  ScratchSurface s = std::move(made.value());
  s.initScratch();
  return s;
}

int clearedPixels(const ScratchSurface& s) {
  int n = 0;
  for (const auto& p : s.pixels()) n += p.a < 0.5f ? 1 : 0;
  return n;
}

TEST(ScratchSurface, CountsTheCentralCircleOfA256MaskAsSpecifiedWorkedValues) {
  ScratchSurface s = surface(256, 256);
  // The total is the circle's area cut to an integer, not a tally of pixels: 0.64 * pi / 4 * 256 *
  // 256 is about 32941.98, which rounding would turn into 32942.
  EXPECT_EQ(s.pixelCount(), 32941);
  // Despite its name the value is squared: 0.8 of the half width 128 gives 102.4, and the square
  // compares directly with a squared distance.
  EXPECT_FLOAT_EQ(s.validRadius(), 102.4f * 102.4f);
}

TEST(ScratchSurface, ClearsADiscOfRadiusNineAndNeverCountsAPixelTwice) {
  ScratchSurface s = surface(256, 256);
  ASSERT_TRUE(s.scratchLocal({0, 0}));
  // Own arithmetic: the half-open square [c-9, c+9) filtered by the disc test.
  int expected = 0;
  for (int x = -9; x < 9; ++x)
    for (int y = -9; y < 9; ++y) expected += x * x + y * y <= 81 ? 1 : 0;
  EXPECT_EQ(clearedPixels(s), expected);
  EXPECT_EQ(s.markedPixels(), expected);  // the centre lies inside the counted circle
  EXPECT_FLOAT_EQ(s.pixel(128, 128).a, 0);
  EXPECT_FLOAT_EQ(s.pixel(128 + 9, 128).a, 1);  // the square stops one short on the right
  EXPECT_FLOAT_EQ(s.pixel(128 - 9, 128).a, 0);

  // A repeat over cleared pixels still returns true, because the result tells whether the point
  // hit the rectangle, not whether anything new was uncovered.
  ASSERT_TRUE(s.scratchLocal({0, 0}));
  EXPECT_EQ(s.markedPixels(), expected);
  ASSERT_TRUE(s.scratchLocal({4, 0}));  // overlaps: only the new strip counts
  int overlapExpected = 0;
  for (int x = -9; x < 13; ++x)
    for (int y = -9; y < 9; ++y)
      overlapExpected += (x * x + y * y <= 81 || (x - 4) * (x - 4) + y * y <= 81) ? 1 : 0;
  EXPECT_EQ(s.markedPixels(), overlapExpected);
}

TEST(ScratchSurface, PixelsOutsideTheCountedCircleAreClearedButNotCounted) {
  ScratchSurface s = surface(256, 256);
  // Local (-120, -120) is pixel (8, 8), about 170 pixels from the middle, so even the brush's near
  // edge stays outside the circle.
  ASSERT_TRUE(s.scratchLocal({-120, -120}));  // corner, far outside the 102.4 circle
  EXPECT_GT(clearedPixels(s), 0);
  EXPECT_EQ(s.markedPixels(), 0);
}

TEST(ScratchSurface, AScratchOutsideTheRectangleChangesNothing) {
  ScratchSurface s = surface(64, 32);
  // Read after the helper has initialised the surface, so the comparison covers only the rejected
  // scratches.
  const int before = s.uploads();
  // Half extents are 32 and 16, so 33 and -17 each miss by one unit on a single axis.
  for (Vec2 p : {Vec2{33, 0}, Vec2{0, -17}, Vec2{-100, 100}}) EXPECT_FALSE(s.scratchLocal(p));
  EXPECT_EQ(clearedPixels(s), 0);
  EXPECT_EQ(s.uploads(), before);
  // On the very edge the brush hangs over and only the pixels on the texture change.
  EXPECT_TRUE(s.scratchLocal({32, 16}));
  EXPECT_GT(clearedPixels(s), 0);
  EXPECT_FALSE(ScratchSurface::create(0, 10).ok());
  EXPECT_FALSE(ScratchSurface::create(10, -1).ok());
}

TEST(ScratchSurface, TriggersOnceAtTheFirstCountReachingTheThreshold) {
  ScratchSurface s = surface(256, 256);
  s.radius = 1;  // a single pixel per scratch: centre only, since the square is [c-1, c+1)
  // Walk the counted circle pixel by pixel; the trigger must fire exactly at count 29647.
  int fires = 0, countAtFire = -1;
  // The row-by-row order matters: whatever the small brush touches to the left or in the previous
  // row is already cleared, so the count rises by at most one per scratch and cannot jump past the
  // threshold. That is the first integer at or above 0.9 * 32941 = 29646.9.
  for (int y = 0; y < 256 && fires == 0; ++y) {
    for (int x = 0; x < 256 && fires == 0; ++x) {
      // The half aims at the middle of a pixel, so conversion to an index does not depend on
      // rounding at a pixel border.
      const float local_x = x - 128 + 0.5f, local_y = y - 128 + 0.5f;
      ASSERT_TRUE(s.scratchLocal({local_x, local_y}));
      if (s.takeTrigger()) {
        ++fires;
        countAtFire = s.markedPixels();
      }
    }
  }
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(countAtFire, 29647);
  EXPECT_FALSE(s.takeTrigger());
  s.reset();
  EXPECT_EQ(s.markedPixels(), 0);
  EXPECT_FALSE(s.triggered());
  EXPECT_EQ(clearedPixels(s), 0);
  s.clearAll();
  EXPECT_EQ(clearedPixels(s), 256 * 256);
  EXPECT_EQ(s.markedPixels(), 0);  // clearing everything leaves the counters alone
}

TEST(ScratchDrag, FeedsOnePointPerStepOfTravel) {
  struct Case {
    Vec2 from, to;
    float step;
    std::size_t points;
  };
  for (const Case& c : {Case{{0, 0}, {10.5f, 0}, 1, 10}, Case{{0, 0}, {0.5f, 0}, 1, 1},
                        Case{{0, 0}, {3, 4}, 2, 2}, Case{{5, 5}, {5, 5}, 1, 1}}) {
    // The count is the distance over the step, rounded down but at least one: 5 / 2 gives 2, and a
    // drag of no length still gives its end point.
    const auto pts = scratchDragPoints(c.from, c.to, c.step);
    ASSERT_EQ(pts.size(), c.points);
    EXPECT_FLOAT_EQ(pts.back().x, c.to.x);
    EXPECT_FLOAT_EQ(pts.back().y, c.to.y);
  }
  const auto pts = scratchDragPoints({0, 0}, {10.5f, 0}, 1);
  // The start is left out and the spacing stretched to land on the end: 10.5 / 10 = 1.05.
  EXPECT_FLOAT_EQ(pts[0].x, 1.05f);
}

TEST(Bezier, BernsteinFormsMatchHandValues) {
  const Vec3 a{0, 0, 0}, b{10, 20, 0}, c{20, 0, 0}, d{30, 20, 0};
  struct Case {
    Vec3 got, want;
  };
  // The number of control points picks the degree. For the cubic at 0.5 the weights are 1/8, 3/8,
  // 3/8, 1/8, so x = 3.75 + 7.5 + 3.75 = 15.
  for (const Case& k : {Case{Bezier::BezierCurve(a, b, 0.25f), {2.5f, 5, 0}},
                        Case{Bezier::BezierCurve(a, b, c, 0.5f), {10, 10, 0}},
                        Case{Bezier::BezierCurve(a, b, c, 0.25f), {5, 7.5f, 0}},
                        Case{Bezier::BezierCurve(a, b, c, d, 0.5f), {15, 10, 0}},
                        Case{Bezier::BezierCurve(a, b, c, d, 1), d}}) {
    EXPECT_NEAR(k.got.x, k.want.x, 1e-4);
    EXPECT_NEAR(k.got.y, k.want.y, 1e-4);
  }
}

TEST(CatmullPath, FivePointsEndWhenTheTimelinePassesTwo) {
  CatmullPath path;
  for (int i = 0; i < 5; ++i) path.AddWayPoint({i * 10.0f, (i % 2) * 10.0f, 0}, false);
  path.StartMove();
  // Just after start the object sits near P1 and moves toward P2.
  auto first = path.step(1e-4f);
  ASSERT_TRUE(first.position);
  EXPECT_NEAR(first.position->x, 10, 0.01);
  EXPECT_NEAR(first.position->y, 10, 0.01);
  // Own arithmetic: T + 0.6 T^2 = 2.
  const float endTime = (-1 + std::sqrt(1 + 4 * 0.6f * 2)) / (2 * 0.6f);
  EXPECT_NEAR(endTime, 1.17f, 0.01f);
  // Setting the timer directly and stepping by zero samples an exact moment on either side of the
  // end.
  path.cat_timer = endTime - 0.01f;
  EXPECT_TRUE(path.step(0).position);
  path.cat_timer = endTime + 0.001f;
  const auto end = path.step(0);
  EXPECT_TRUE(end.reachedEnd);
  EXPECT_TRUE(path.cat_stay);
  EXPECT_FALSE(path.step(1).reachedEnd);  // reported once

  // Cardinal segment at f = 0.5 with factor 0.6 from hand arithmetic (P0..P3 = 0, 10, 20, 30 on x).
  CatmullPath line;
  for (int i = 0; i < 4; ++i) line.AddWayPoint({i * 10.0f, 0, 0}, i == 0);
  // Without the squared term the timeline equals elapsed time, so a step of 0.5 lands at f = 0.5;
  // with 0.6 it would be 0.65.
  line.sq_factor = 0;
  line.StartMove();
  const auto mid = line.step(0.5f);
  ASSERT_TRUE(mid.position);
  // m1 = m2 = 12, D = 10: 10 + 6 + (30-36)*0.25 + (-20+24)*0.125 = 15
  EXPECT_NEAR(mid.position->x, 15, 1e-4);
}

TEST(CatmullPath, TooFewPointsEndsAtOnce) {
  CatmullPath path;
  path.AddWayPoint({1, 2, 3}, true);
  path.AddWayPoint({4, 5, 6}, false);
  path.StartMove();
  const auto s = path.step(0.016f);
  EXPECT_FALSE(s.position);
  EXPECT_TRUE(s.reachedEnd);
}

TEST(ColorRay, GeometryByQuadrant) {
  struct Case {
    Vec3 end;
    float length, rotation;
    Vec3 tip;
    bool flipped;
  };
  const float phi100 = std::atan(10 / std::sqrt(9600.0f)) * 180 / 3.14159265f;
  // At distance 100 the length is sqrt(100^2 - 20^2) = 97.98. The angle phi is subtracted when the
  // end lies to the right and added when it lies to the left; an end level with or below the start
  // flips the tip and lowers it by 20.
  for (const Case& c : {Case{{100, 0, 0}, 97.98f, -5.83f, {100, -20, 0}, true},
                        Case{{0, 100, 0}, 97.98f, 90, {0, 100, 0}, false},  // |v.x| <= 1: no phi
                        Case{{60, 80, 0}, 97.98f, 53.13f - phi100, {60, 80, 0}, false},
                        Case{{-60, 80, 0}, 97.98f, 126.87f + phi100, {-60, 80, 0}, false},
                        Case{{-60, -80, 0}, 97.98f, -126.87f + phi100, {-60, -100, 0}, true}}) {
    auto g = rayGeometry({0, 0, 0}, c.end);
    ASSERT_TRUE(g.ok());
    EXPECT_NEAR(g.value().length, c.length, 0.01);
    EXPECT_NEAR(g.value().rotationZ, c.rotation, 0.01);
    EXPECT_NEAR(g.value().tipPosition.y, c.tip.y, 1e-3);
    EXPECT_EQ(g.value().tipFlipped, c.flipped);
  }
  // The distance is about 14.1, under the 20 taken off in quadrature, so no real length exists.
  EXPECT_FALSE(rayGeometry({0, 0, 0}, {10, 10, 0}).ok());
}

TEST(ColorRay, PhasesLastOneOverTheirSpeedAndAnnounceTheHold) {
  ColorRayPhases ray;
  ray.changeState(RayState::Ray_Progress, 0.5f);
  EXPECT_FLOAT_EQ(ray.shader().progress, 0.2f);
  EXPECT_FLOAT_EQ(ray.shader().randIndex, 0.5f);
  int stays = 0;
  float t = 0;
  std::vector<float> changes;
  RayState last = ray.rayState();
  // The time limit ends the loop even if the ray never reaches its final state.
  while (ray.rayState() != RayState::Ray_None && t < 200) {
    stays += ray.DOUpdate(0.25f) ? 1 : 0;
    t += 0.25f;
    if (ray.rayState() != last) {
      changes.push_back(t);
      last = ray.rayState();
    }
    if (ray.rayState() == RayState::Ray_Progress && ray.rayTimer() >= 0.97f) {
      EXPECT_TRUE(ray.tipVisible());
    }
  }
  EXPECT_EQ(stays, 1);
  ASSERT_EQ(changes.size(), 3u);
  // Phase lengths 1 / speed, within two frames of float accumulation.
  EXPECT_NEAR(changes[0], 20, 0.6);
  EXPECT_NEAR(changes[1] - changes[0], 25, 0.6);
  EXPECT_NEAR(changes[2] - changes[1], 25, 0.6);
  EXPECT_FLOAT_EQ(ray.shader().progress, 0.96f);
  EXPECT_FALSE(ray.tipVisible());
}

}  // namespace
}  // namespace morvane::effects
