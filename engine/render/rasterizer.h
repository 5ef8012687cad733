#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/math.h"
#include "engine/render/mesh.h"

namespace morvane::engine {

// An RGBA image with rows from the bottom (as the screen's y axis runs), and a stencil buffer.
struct RenderTarget {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;     // 4 bytes a pixel
  std::vector<std::uint8_t> stencil;  // 1 byte a pixel
  RenderTarget(int w, int h, Color clear = {0, 0, 0, 1});
  Color pixel(int x, int y) const;
};

// How a draw tests and writes the stencil and colour, read from a material's standard
// properties (_Stencil, _StencilComp, _StencilOp, _StencilOpFail, _StencilReadMask,
// _StencilWriteMask, _ColorMask); without them every pixel passes and colour is written. A pixel
// that fails the test draws no colour but still meets the fail operation.
struct StencilState {
  int ref = 0;
  int compare = 8;  // 1 never, 2 less, 3 equal, 4 less-equal, 5 greater, 6 not-equal,
                    // 7 greater-equal, 8 always (0: disabled, as always)
  int pass = 0;     // 0 keep, 1 zero, 2 replace, 3 incr-sat, 4 decr-sat, 5 invert,
                    // 6 incr-wrap, 7 decr-wrap
  int fail = 0;     // the same codes, on a pixel that fails the test
  int readMask = 255, writeMask = 255;
  int colorMask = 15;  // bits: 8 red, 4 green, 2 blue, 1 alpha
  static StencilState fromMaterial(const Material* material);
  // The test against a pixel's stored value, and the value the pass operation leaves there.
  bool passes(int value) const;
  std::uint8_t written(std::uint8_t old) const;
  // The value an operation (pass or fail) leaves, through the write mask.
  std::uint8_t written(std::uint8_t old, int operation) const;
};

// Which instructions the rasterizer's loops use: the widest vectors the processor has, or the
// baseline ones every x86-64 processor has. Both draw the same bytes.
enum class RasterLanes { Widest, Baseline };

// A small software rasterizer: triangles with vertex colours, a texture (bilinear, clamped),
// straight-alpha blending over the target, an optional clip rectangle and the stencil test.
// Positions are target pixels. A pixel is drawn when its centre lies inside the triangle; each
// row is walked only over the span the triangle can cover there, and a mesh's clip box,
// texture and stencil tables are worked out once for all its triangles.
class Rasterizer {
 public:
  explicit Rasterizer(RenderTarget& target, RasterLanes lanes = RasterLanes::Widest)
      : target_(target), lanes_(lanes) {}
  void drawMesh(const Mesh& mesh, const Texture* texture, const StencilState& stencil,
                std::optional<Rect> clip, float alphaScale = 1, Color tint = {1, 1, 1, 1});

 private:
  RenderTarget& target_;
  RasterLanes lanes_;
  // A small texture's channels as floats, made once per mesh that covers many more pixels than
  // the texture has texels.
  std::vector<float> texelUnits_;
};

// Writes the target as a PNG file (rows flipped to run from the top). False with the reason in
// error when the file cannot be written.
bool writePng(const RenderTarget& target, const std::string& path, std::string& error);
// The same PNG in memory; false with the reason in error.
bool encodePng(const RenderTarget& target, std::vector<std::uint8_t>& file, std::string& error);

}  // namespace morvane::engine
