#pragma once

#include <functional>
#include <vector>

#include "engine/math.h"
#include "engine/result.h"

namespace morvane::engine {
class Texture;
}

namespace morvane::effects {

// The CPU side of a scratch-off card: a private copy of the card's mask pixels, cleared disc by
// disc, and the count of pixels uncovered inside the central circle that decides when the card
// counts as scratched.
class ScratchSurface {
 public:
  // Pixels start opaque white (fully covered).
  static engine::Result<ScratchSurface> create(int width, int height);
  // Starts from a copy of the texture's pixels (the card's own picture is its mask).
  static engine::Result<ScratchSurface> fromTexture(const engine::Texture& texture);

  int radius = 9;
  engine::Color transp{1, 1, 1, 0};
  float circScale = 0.8f;
  float fillThreshold = 0.9f;

  // Recomputes the counted circle and zeroes the count (initScratch).
  void initScratch();
  // Clears a disc around the local point (origin at the rectangle's centre, one unit a pixel).
  // A point outside the rectangle changes nothing and returns false.
  bool scratchLocal(engine::Vec2 local);
  // Writes the scratched colour everywhere; counters stay as they are.
  void clearAll();
  // Back to a fully covered, untriggered card.
  void reset();
  // True once, at the first call where the uncovered share reaches the threshold.
  bool takeTrigger();
  // Arms the trigger again without touching the pixels or the count.
  void rearmTrigger() { triggered_ = false; }
  // Writes the pixels into a texture of the same size (the upload the material reads).
  void uploadTo(engine::Texture& texture) const;

  int width() const { return width_; }
  int height() const { return height_; }
  int pixelCount() const { return pixelCount_; }
  int markedPixels() const { return markedPixels_; }
  float validRadius() const { return validRadius_; }
  bool triggered() const { return triggered_; }
  engine::Color pixel(int x, int y) const { return pixels_[index(x, y)]; }
  const std::vector<engine::Color>& pixels() const { return pixels_; }
  // Bumped at every change, so the owner knows when to upload the texture again.
  int uploads() const { return uploads_; }

 private:
  ScratchSurface(int width, int height);
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_;
  int height_;
  std::vector<engine::Color> pixels_;
  int pixelCount_ = 0;
  int markedPixels_ = 0;
  float validRadius_ = 0;
  bool triggered_ = false;
  int uploads_ = 0;
};

// The points a drag feeds to the receivers: at most one per `lerpStep` of pointer travel.
std::vector<engine::Vec2> scratchDragPoints(engine::Vec2 last, engine::Vec2 pointer,
                                            float lerpStep);

}  // namespace morvane::effects
