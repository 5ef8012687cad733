/*
 * Reads a picture's dimensions or its full pixels from encoded bytes in memory, with the stb_image
 * implementation compiled into this translation unit. Both functions keep no state and return an
 * empty optional for input that is empty, too long or rejected by the decoder.
 */
#include "engine/assets/image_info.h"

#include <climits>

// The decoder's functions stay private to this file, so other files may include it as well.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace morvane::engine {

std::optional<ImageSize> readImageSize(std::string_view bytes) {
  // The decoder takes the length as an int, so a buffer above INT_MAX is refused before the cast
  // could change its value.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  ImageSize size;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                             static_cast<int>(bytes.size()), &size.width, &size.height,
                             &size.channels))
    return std::nullopt;
  return size;
}

std::optional<DecodedImage> decodeImage(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  DecodedImage image;
  int channels = 0;
  // The last argument makes the decoder deliver four channels whatever the source holds; the
  // source's own count lands in channels and goes no further.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &image.width,
                                          &image.height, &channels, 4);
  if (!pixels) return std::nullopt;
  // Widening before the multiplication keeps it out of int range limits; a 2 by 3 image copies 24
  // bytes.
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(image.width) *
                                         static_cast<std::size_t>(image.height) * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace morvane::engine
