/*
 * Prepares a rendered picture for the view page in three independent steps: viewScaleFactor picks
 * a whole factor from the screen size, shrinkBy averages the pixels down by it, and
 * encodeViewFrame turns a picture into JPEG or PNG bytes. They share no state, and a picture can
 * be encoded without being shrunk first.
 */
#include "tools/view/view_frames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace morvane::tools {

int viewScaleFactor(int width, int height) {
  const int longSide = std::max(width, height);
  // Division rounded up: 1920 gives 2879 / 960 = 2, while 1921 gives 2880 / 960 = 3. Small or zero
  // sizes give 1.
  return std::max(1, (longSide + kViewLongSide - 1) / kViewLongSide);
}

// A factor below 1 counts as 1. Columns and rows that do not fill a whole block are left out: a
// width of 1081 at factor 2 gives 540, and the last column is not read.
engine::RenderTarget shrinkBy(const engine::RenderTarget& source, int factor) {
  factor = std::max(1, factor);
  const int width = std::max(1, source.width / factor);
  const int height = std::max(1, source.height / factor);
  engine::RenderTarget out(width, height);
  if (factor == 1) {
    out.rgba = source.rgba;
    return out;
  }
  const std::size_t sourceStride = static_cast<std::size_t>(source.width) * 4;
  const unsigned area = static_cast<unsigned>(factor * factor);
  // One row of running totals, four channels per output pixel, cleared for each output row. Source
  // rows are thus read in memory order, not block by block.
  std::vector<unsigned> sums(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int dy = 0; dy < factor; ++dy) {
      const std::uint8_t* row =
          source.rgba.data() + static_cast<std::size_t>(y * factor + dy) * sourceStride;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* block = row + static_cast<std::size_t>(x * factor) * 4;
        unsigned* sum = &sums[static_cast<std::size_t>(x) * 4];
        for (int dx = 0; dx < factor; ++dx)
          for (int c = 0; c < 4; ++c) sum[c] += block[dx * 4 + c];
      }
    }
    std::uint8_t* target = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    // Adding half the area rounds to nearest: at factor 2 a sum of 10 gives (10 + 2) / 4 = 3,
    // where plain division gives 2.
    for (std::size_t i = 0; i < sums.size(); ++i)
      target[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
  }
  return out;
}

namespace {

struct TurboJpegFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

engine::Result<std::vector<std::uint8_t>> encodeViewFrame(const engine::RenderTarget& picture,
                                                          ViewFormat format, int jpegQuality) {
  using Encoded = engine::Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> file;
  if (format == ViewFormat::Png) {
    std::string error;
    if (!engine::encodePng(picture, file, error)) return Encoded::failure("PNG frame: " + error);
    return file;
  }
  // A compressor per call: a few microseconds, and no state shared between threads.
  std::unique_ptr<void, TurboJpegFree> compressor(tjInitCompress());
  if (!compressor) return Encoded::failure("JPEG frame: cannot start libjpeg-turbo");
  // Starting from null lets tjCompress2 allocate the buffer itself, which must then go back
  // through tjFree on both paths below.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // The target's rows run from the bottom; the JPEG's from the top.
  const int status = tjCompress2(compressor.get(), picture.rgba.data(), picture.width, 0,
                                 picture.height, TJPF_RGBA, &bytes, &size, TJSAMP_420, jpegQuality,
                                 TJFLAG_BOTTOMUP | TJFLAG_FASTDCT);
  if (status != 0) {
    // The text belongs to the compressor, so it is copied into a string while the handle is still
    // alive.
    const std::string reason = tjGetErrorStr2(compressor.get());
    tjFree(bytes);
    return Encoded::failure("JPEG frame of " + std::to_string(picture.width) + "x" +
                            std::to_string(picture.height) + ": " + reason);
  }
  file.assign(bytes, bytes + size);
  tjFree(bytes);
  return file;
}

}  // namespace morvane::tools
