#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/render/rasterizer.h"

namespace morvane::engine {

// One graphic as the rasterizer draws it: its mesh in screen pixels and its draw state.
struct CanvasDraw {
  Mesh mesh;
  const Texture* texture = nullptr;
  StencilState stencil;
  std::optional<Rect> clip;
  float alpha = 1;
  Color tint{1, 1, 1, 1};
};

// Hands every graphic and renderer of the running engine's root canvases to draw, in drawing
// order (by sorting order, then tree order), each right after its mesh is built (a text's mesh
// may add glyphs to the atlas it samples).
void forEachCanvasDraw(const std::function<void(const CanvasDraw&)>& draw);
// Draws every root canvas of the running engine into an image of the screen's size: graphics
// in drawing order with their meshes, main textures, vertex colours, canvas-group alpha,
// rectangle-mask clipping and their materials' stencil state.
RenderTarget renderCanvases(Color background = {0, 0, 0, 1});
// Renders and writes a PNG; false with the reason in error.
bool writeSnapshot(const std::string& path, std::string& error);

}  // namespace morvane::engine
