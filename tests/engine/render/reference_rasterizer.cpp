/*
 * Draws a mesh into a RenderTarget one pixel at a time and counts the bytes in which two targets
 * differ. referenceDrawMesh turns the clip into whole-pixel bounds and passes each valid index
 * triple to triangle, which weighs the three vertices at a pixel, samples the texture, runs the
 * stencil and blends. Triangles change the target in index order, so a later one blends over and
 * tests against what earlier ones left. compareTargets works on two finished targets.
 */
#include "tests/engine/render/reference_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace morvane::engine::testing {

namespace {
std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Bilinear lookup with v = 0 at row 0. Texel centres lie at half steps, hence the - 0.5: with w =
// 2, u = 0 gives x = -0.5, whose neighbours -1 and 0 both clamp to texel 0. An empty texture gives
// white, so the vertex colour stays as it is.
Color sample(const Texture& t, float u, float v) {
  const int w = t.width(), h = t.height();
  if (w <= 0 || h <= 0) return {1, 1, 1, 1};
  const float x = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(w) - 0.5f;
  const float y = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(h) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  const auto& px = t.rgba();
  auto at = [&](int xi, int yi, int ch) {
    xi = std::clamp(xi, 0, w - 1);
    yi = std::clamp(yi, 0, h - 1);
    return px[(static_cast<std::size_t>(yi) * w + xi) * 4 + ch] / 255.0f;
  };
  float c[4];
  for (int ch = 0; ch < 4; ++ch) {
    const float top = at(x0, y0 + 1, ch) * (1 - fx) + at(x0 + 1, y0 + 1, ch) * fx;
    const float bottom = at(x0, y0, ch) * (1 - fx) + at(x0 + 1, y0, ch) * fx;
    c[ch] = bottom * (1 - fy) + top * fy;
  }
  return {c[0], c[1], c[2], c[3]};
}

void triangle(RenderTarget& target, const UIVertex& a, const UIVertex& b, const UIVertex& c,
              const Texture* texture, const StencilState& st, int cx0, int cy0, int cx1, int cy1,
              float alphaScale, Color tint) {
  const float ax = a.position.x, ay = a.position.y, bx = b.position.x, by = b.position.y,
              cx = c.position.x, cy = c.position.y;
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  // The sign of the area is the winding, and dividing by it makes the weights positive inside for
  // both windings. A triangle with almost no area is dropped before that division.
  if (std::fabs(area) < 1e-8f) return;
  const int minX = std::max(cx0, static_cast<int>(std::floor(std::min({ax, bx, cx}))));
  const int maxX = std::min(cx1 - 1, static_cast<int>(std::ceil(std::max({ax, bx, cx}))));
  const int minY = std::max(cy0, static_cast<int>(std::floor(std::min({ay, by, cy}))));
  const int maxY = std::min(cy1 - 1, static_cast<int>(std::ceil(std::max({ay, by, cy}))));
  const float inv = 1.0f / area;
  const bool writeColor = st.colorMask != 0;
  for (int y = minY; y <= maxY; ++y) {
    // The sample point sits just off the pixel centre. A weight of 0 counts as inside, so an edge
    // running exactly through centres, such as a square's diagonal, would draw its pixels in both
    // triangles and blend them twice; the unequal x and y offsets move the point off such edges.
    const float py = static_cast<float>(y) + 0.5f + 1.37e-4f;
    for (int x = minX; x <= maxX; ++x) {
      const float px = static_cast<float>(x) + 0.5f + 0.71e-4f;
      float w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) * inv;
      float w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) * inv;
      float w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const std::size_t at = static_cast<std::size_t>(y) * target.width + x;
      const bool passes = st.passes(target.stencil[at]);
      Color col{a.color.r * w0 + b.color.r * w1 + c.color.r * w2,
                a.color.g * w0 + b.color.g * w1 + c.color.g * w2,
                a.color.b * w0 + b.color.b * w1 + c.color.b * w2,
                a.color.a * w0 + b.color.a * w1 + c.color.a * w2};
      if (texture) {
        const float u = a.uv0.x * w0 + b.uv0.x * w1 + c.uv0.x * w2;
        const float v = a.uv0.y * w0 + b.uv0.y * w1 + c.uv0.y * w2;
        const Color s = sample(*texture, u, v);
        col = {col.r * s.r, col.g * s.g, col.b * s.b, col.a * s.a};
      }
      col = {col.r * tint.r, col.g * tint.g, col.b * tint.b, col.a * tint.a * alphaScale};
      // Nearly transparent pixels leave before the stencil is touched, so they run neither the
      // fail nor the pass write.
      if (col.a <= 0.001f) continue;
      if (!passes) {
        target.stencil[at] = st.written(target.stencil[at], st.fail);
        continue;
      }
      target.stencil[at] = st.written(target.stencil[at]);
      if (!writeColor) continue;
      std::uint8_t* d = &target.rgba[at * 4];
      const float sa = std::clamp(col.a, 0.0f, 1.0f);
      const float da = d[3] / 255.0f;
      // Source-over on colours not multiplied by alpha: 0.5 over 0.5 gives oa = 0.75, and the
      // colour sum is divided by it. da is read before d[3] is overwritten.
      const float oa = sa + da * (1 - sa);
      const float src[3] = {col.r, col.g, col.b};
      for (int ch = 0; ch < 3; ++ch) {
        // Mask bits are 8 for red, 4 for green, 2 for blue and 1 for alpha.
        if (!(st.colorMask & (8 >> ch))) continue;
        const float dc = d[ch] / 255.0f;
        const float oc = oa > 0 ? (src[ch] * sa + dc * da * (1 - sa)) / oa : 0;
        d[ch] = toByte(oc);
      }
      if (st.colorMask & 1) d[3] = toByte(oa);
    }
  }
}
}  // namespace

void referenceDrawMesh(RenderTarget& target, const Mesh& mesh, const Texture* texture,
                       const StencilState& stencil, std::optional<Rect> clip, float alphaScale,
                       Color tint) {
  int x0 = 0, y0 = 0, x1 = target.width, y1 = target.height;
  if (clip) {
    // A fractional clip widens to whole pixels: x from 10.4 to 20.2 becomes 10 up to but not
    // including 21.
    x0 = std::max(x0, static_cast<int>(std::floor(clip->x)));
    y0 = std::max(y0, static_cast<int>(std::floor(clip->y)));
    x1 = std::min(x1, static_cast<int>(std::ceil(clip->xMax())));
    y1 = std::min(y1, static_cast<int>(std::ceil(clip->yMax())));
  }
  if (x0 >= x1 || y0 >= y1) return;
  const auto& v = mesh.vertices;
  const auto& t = mesh.triangles;
  for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
    const auto ia = static_cast<std::size_t>(t[i]), ib = static_cast<std::size_t>(t[i + 1]),
               ic = static_cast<std::size_t>(t[i + 2]);
    // A negative index casts to a huge value and is skipped by the same check.
    if (ia >= v.size() || ib >= v.size() || ic >= v.size()) continue;
    triangle(target, v[ia], v[ib], v[ic], texture, stencil, x0, y0, x1, y1, alphaScale, tint);
  }
}

TargetDifference compareTargets(const RenderTarget& want, const RenderTarget& got) {
  TargetDifference d;
  if (want.width != got.width || want.height != got.height) {
    // Targets of different sizes count as one byte of each kind, so identical() is false while
    // firstX stays -1.
    d.colourBytes = d.stencilBytes = 1;
    return d;
  }
  const std::size_t pixels = static_cast<std::size_t>(want.width) * want.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    bool differs = false;
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const int delta = std::abs(want.rgba[i * 4 + ch] - got.rgba[i * 4 + ch]);
      if (delta == 0) continue;
      differs = true;
      ++d.colourBytes;
      d.maxChannelDelta = std::max(d.maxChannelDelta, delta);
    }
    if (want.stencil[i] != got.stencil[i]) {
      differs = true;
      ++d.stencilBytes;
    }
    if (differs && d.firstX < 0) {
      d.firstX = static_cast<int>(i % want.width);
      d.firstY = static_cast<int>(i / want.width);
    }
  }
  return d;
}

std::string TargetDifference::describe() const {
  if (identical()) return "identical";
  return std::to_string(colourBytes) + " colour bytes (largest difference " +
         std::to_string(maxChannelDelta) + ") and " + std::to_string(stencilBytes) +
         " stencil bytes differ, the first at (" + std::to_string(firstX) + ", " +
         std::to_string(firstY) + ")";
}

}  // namespace morvane::engine::testing
