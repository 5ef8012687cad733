#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/tracked.h"

namespace morvane::engine {

// A texture the CPU can read and write: 8-bit RGBA pixels, rows from the bottom as the UI
// draws them. Made blank (transparent black) at a size, or loaded from image bytes.
class Texture : public Tracked {
 public:
  Texture(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Decodes PNG/JPEG bytes into this texture, taking the image's size. False (texture unchanged)
  // when the bytes are not an image.
  bool loadImage(std::string_view bytes);

  Color getPixel(int x, int y) const;
  void setPixel(int x, int y, Color color);
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace morvane::engine
