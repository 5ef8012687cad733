#pragma once

#include <string>

#include "engine/render/rasterizer.h"

namespace morvane::engine {

// Draws every root canvas of the running engine into an image of the screen's size: graphics
// in drawing order with their meshes, main textures, vertex colours, canvas-group alpha,
// rectangle-mask clipping and their materials' stencil state.
RenderTarget renderCanvases(Color background = {0, 0, 0, 1});
// Renders and writes a PNG; false with the reason in error.
bool writeSnapshot(const std::string& path, std::string& error);

}  // namespace morvane::engine
