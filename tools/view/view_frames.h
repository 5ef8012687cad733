#pragma once

// Turning a rendered screen into what the view page shows: scaled down to the page's size and
// encoded as JPEG (libjpeg-turbo) or PNG.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/rasterizer.h"
#include "engine/result.h"

namespace morvane::tools {

enum class ViewFormat { Jpeg, Png };

// The long side of a picture sent to the page is at most this many pixels; a bigger screen is
// shrunk by the smallest whole factor that fits (1080x1920 becomes 540x960).
constexpr int kViewLongSide = 960;

// The whole factor a screen of this size is shrunk by.
int viewScaleFactor(int width, int height);

// The target shrunk by a whole factor, each pixel the average of its factor x factor block
// (rows stay bottom first). A factor of 1 copies.
engine::RenderTarget shrinkBy(const engine::RenderTarget& source, int factor);

// The picture as a file of the format, rows from the top. JPEG drops alpha.
engine::Result<std::vector<std::uint8_t>> encodeViewFrame(const engine::RenderTarget& picture,
                                                          ViewFormat format, int jpegQuality = 80);

}  // namespace morvane::tools
