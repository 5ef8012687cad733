/*
 * Keeps a card's mask as a pixel array in memory, clears discs of it and counts what gets
 * uncovered inside a central circle. initScratch sizes that circle from circScale and must run
 * before takeTrigger can fire; scratchLocal raises the count, and takeTrigger compares it with the
 * circle's area.
 */
#include "src/effects/scratch_surface.h"

#include <algorithm>
#include <numbers>
#include <string>

#include "engine/assets/texture.h"

namespace morvane::effects {

engine::Result<ScratchSurface> ScratchSurface::create(int width, int height) {
  if (width <= 0 || height <= 0) {
    return engine::Result<ScratchSurface>::failure("scratch surface: size " +
                                                   std::to_string(width) + " x " +
                                                   std::to_string(height) + " is empty");
  }
  return ScratchSurface(width, height);
}

engine::Result<ScratchSurface> ScratchSurface::fromTexture(const engine::Texture& texture) {
  auto made = create(texture.width(), texture.height());
  if (!made.ok()) return made;
  ScratchSurface& s = made.value();
  for (int y = 0; y < s.height_; ++y)
    for (int x = 0; x < s.width_; ++x) s.pixels_[s.index(x, y)] = texture.getPixel(x, y);
  return made;
}

void ScratchSurface::uploadTo(engine::Texture& texture) const {
  if (texture.width() != width_ || texture.height() != height_) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) texture.setPixel(x, y, pixels_[index(x, y)]);
}

ScratchSurface::ScratchSurface(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

// A 100 x 100 card with circScale 0.8 gives pixelCount_ 0.64 * pi / 4 * 10000 = 5026 and
// validRadius_ 40 * 40 = 1600. The radius is kept squared so that scratchLocal can compare without
// a square root.
void ScratchSurface::initScratch() {
  markedPixels_ = 0;
  pixelCount_ =
      static_cast<int>(circScale * circScale * std::numbers::pi * 0.25 * width_ * height_);
  const float half = circScale * width_ * 0.5f;
  validRadius_ = half * half;
  ++uploads_;
}

bool ScratchSurface::scratchLocal(engine::Vec2 local) {
  const float halfW = width_ * 0.5f, halfH = height_ * 0.5f;
  if (local.x < -halfW || local.x > halfW || local.y < -halfH || local.y > halfH) return false;
  const int cx = std::clamp(static_cast<int>(local.x + halfW), 0, width_);
  const int cy = std::clamp(static_cast<int>(local.y + halfH), 0, height_);
  const int r = radius;
  const int midX = width_ / 2, midY = height_ / 2;
  // The ranges are half-open: radius 9 visits 18 columns and rows, from cx - 9 to cx + 8.
  for (int x = cx - r; x < cx + r; ++x) {
    for (int y = cy - r; y < cy + r; ++y) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
      // The brush may hang over the edge; only pixels on the texture are touched.
      if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
      engine::Color& p = pixels_[index(x, y)];
      const float dx = static_cast<float>(x - midX), dy = static_cast<float>(y - midY);
      // The old alpha has to be read before the pixel is overwritten: with a scratched alpha below
      // 0.5, overlapping discs count a pixel once.
      if (p.a >= 0.5f && dx * dx + dy * dy < validRadius_) ++markedPixels_;
      p = transp;
    }
  }
  ++uploads_;
  return true;
}

void ScratchSurface::clearAll() {
  std::fill(pixels_.begin(), pixels_.end(), transp);
  ++uploads_;
}

void ScratchSurface::reset() {
  markedPixels_ = 0;
  triggered_ = false;
  std::fill(pixels_.begin(), pixels_.end(), engine::Color{1, 1, 1, 1});
  ++uploads_;
}

bool ScratchSurface::takeTrigger() {
  // Until initScratch has run pixelCount_ is 0, and this test keeps it out of the division. With
  // 5026 pixels and a threshold of 0.9, 4524 marked ones are needed.
  if (triggered_ || pixelCount_ <= 0) return false;
  if (static_cast<float>(markedPixels_) / static_cast<float>(pixelCount_) < fillThreshold)
    return false;
  triggered_ = true;
  return true;
}

std::vector<engine::Vec2> scratchDragPoints(engine::Vec2 last, engine::Vec2 pointer,
                                            float lerpStep) {
  const float d = (pointer - last).length();
  if (lerpStep <= 0 || d < lerpStep) return {pointer};
  // A move of 10 with step 3 gives n = 3 points, about 3.33 apart, the last one on the pointer;
  // the starting point is left out.
  const int n = static_cast<int>(d / lerpStep);
  std::vector<engine::Vec2> points;
  points.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    points.push_back(last + (pointer - last) * t);
  }
  return points;
}

}  // namespace morvane::effects
