#pragma once

#include <optional>
#include <string>

#include "engine/render/rasterizer.h"

namespace morvane::engine::testing {

// The plain per-pixel rasterizer the snapshot pictures were first made with: every pixel of a
// triangle's bounding box tested on its own, textures sampled channel by channel. The fast
// rasterizer must draw exactly what this draws.
void referenceDrawMesh(RenderTarget& target, const Mesh& mesh, const Texture* texture,
                       const StencilState& stencil, std::optional<Rect> clip, float alphaScale = 1,
                       Color tint = {1, 1, 1, 1});

// Where two targets of one size differ: how many bytes (colour or stencil), the first one's
// pixel and the largest channel difference; empty when they are identical.
struct TargetDifference {
  int colourBytes = 0, stencilBytes = 0;
  int firstX = -1, firstY = -1;
  int maxChannelDelta = 0;
  bool identical() const { return colourBytes == 0 && stencilBytes == 0; }
  std::string describe() const;
};
TargetDifference compareTargets(const RenderTarget& want, const RenderTarget& got);

}  // namespace morvane::engine::testing
