#pragma once

#include <optional>
#include <string_view>

namespace morvane::engine {

// Pixel size of an encoded image (PNG, JPEG and the other formats the image decoder reads),
// read from its header without decoding the pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
  int channels = 0;
};
std::optional<ImageSize> readImageSize(std::string_view bytes);

}  // namespace morvane::engine
