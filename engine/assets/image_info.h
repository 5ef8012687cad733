#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvane::engine {

// Pixel size of an encoded image (PNG, JPEG and the other formats the image decoder reads),
// read from its header without decoding the pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
  int channels = 0;
};
std::optional<ImageSize> readImageSize(std::string_view bytes);

// Decoded pixels, 8-bit RGBA, rows from the top.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
std::optional<DecodedImage> decodeImage(std::string_view bytes);

}  // namespace morvane::engine
