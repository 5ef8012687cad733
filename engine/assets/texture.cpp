/*
 * Holds RGBA pixels in one byte vector and converts between those bytes and float colours. The
 * size and the vector change together, so the offset (y * width_ + x) * 4 used by getPixel and
 * setPixel stays inside the vector for coordinates within the texture.
 */
#include "engine/assets/texture.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/image_info.h"

namespace morvane::engine {

namespace {
std::uint8_t toByte(float v) {
  // Clamping comes first so the result fits a byte; 0.5 becomes 127.5 and rounds to 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

Texture::Texture(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rgba_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0) {}

bool Texture::loadImage(std::string_view bytes) {
  auto image = decodeImage(bytes);
  if (!image) return false;
  width_ = image->width;
  height_ = image->height;
  // Decoded rows run from the top; the texture's from the bottom.
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  // In a three-row image, row 0 here is filled from decoded row 2 and row 2 from decoded row 0.
  rgba_.resize(row * static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y)
    std::copy_n(image->rgba.begin() + static_cast<std::ptrdiff_t>(row * (height_ - 1 - y)), row,
                rgba_.begin() + static_cast<std::ptrdiff_t>(row * y));
  return true;
}

Color Texture::getPixel(int x, int y) const {
  // Coordinates outside read the nearest edge pixel. The inner max keeps the upper bound at 0 for
  // an empty texture, as clamp needs low not above high.
  x = std::clamp(x, 0, std::max(width_ - 1, 0));
  y = std::clamp(y, 0, std::max(height_ - 1, 0));
  if (rgba_.empty()) return {0, 0, 0, 0};
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 4;
  return {rgba_[at] / 255.0f, rgba_[at + 1] / 255.0f, rgba_[at + 2] / 255.0f,
          rgba_[at + 3] / 255.0f};
}

void Texture::setPixel(int x, int y, Color color) {
  // Unlike reads, writes outside are dropped, so they cannot smear onto an edge.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 4;
  rgba_[at] = toByte(color.r);
  rgba_[at + 1] = toByte(color.g);
  rgba_[at + 2] = toByte(color.b);
  rgba_[at + 3] = toByte(color.a);
}

}  // namespace morvane::engine
