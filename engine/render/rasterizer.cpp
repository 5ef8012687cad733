#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace morvane::engine {

namespace {
std::uint8_t toRasterByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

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

bool stencilPasses(const StencilState& s, int value) {
  const int ref = s.ref & s.readMask, v = value & s.readMask;
  switch (s.compare) {
    case 1:
      return false;
    case 2:
      return ref < v;
    case 3:
      return ref == v;
    case 4:
      return ref <= v;
    case 5:
      return ref > v;
    case 6:
      return ref != v;
    case 7:
      return ref >= v;
    default:
      return true;
  }
}

std::uint8_t stencilWrite(const StencilState& s, std::uint8_t old) {
  int v = old;
  switch (s.pass) {
    case 1:
      v = 0;
      break;
    case 2:
      v = s.ref;
      break;
    case 3:
      v = std::min(v + 1, 255);
      break;
    case 4:
      v = std::max(v - 1, 0);
      break;
    case 5:
      v = ~v & 255;
      break;
    case 6:
      v = (v + 1) & 255;
      break;
    case 7:
      v = (v - 1) & 255;
      break;
    default:
      return old;
  }
  return static_cast<std::uint8_t>((old & ~s.writeMask) | (v & s.writeMask));
}
}  // namespace

RenderTarget::RenderTarget(int w, int h, Color clear)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      rgba(static_cast<std::size_t>(width) * height * 4),
      stencil(static_cast<std::size_t>(width) * height, 0) {
  const std::uint8_t c[4] = {toRasterByte(clear.r), toRasterByte(clear.g), toRasterByte(clear.b),
                             toRasterByte(clear.a)};
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = c[i % 4];
}

Color RenderTarget::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[at] / 255.0f, rgba[at + 1] / 255.0f, rgba[at + 2] / 255.0f, rgba[at + 3] / 255.0f};
}

StencilState StencilState::fromMaterial(const Material* m) {
  StencilState s;
  if (!m) return s;
  auto get = [&](const char* name, int fallback) {
    return m->hasProperty(name) ? static_cast<int>(std::lround(m->getFloat(name))) : fallback;
  };
  s.ref = get("_Stencil", 0) & 255;
  s.compare = get("_StencilComp", 8);
  s.pass = get("_StencilOp", 0);
  s.readMask = get("_StencilReadMask", 255) & 255;
  s.writeMask = get("_StencilWriteMask", 255) & 255;
  s.colorMask = get("_ColorMask", 15);
  return s;
}

void Rasterizer::drawMesh(const Mesh& mesh, const Texture* texture, const StencilState& stencil,
                          std::optional<Rect> clip, float alphaScale, Color tint) {
  int x0 = 0, y0 = 0, x1 = target_.width, y1 = target_.height;
  if (clip) {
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
    if (ia >= v.size() || ib >= v.size() || ic >= v.size()) continue;
    triangle(v[ia], v[ib], v[ic], texture, stencil, x0, y0, x1, y1, alphaScale, tint);
  }
}

void Rasterizer::triangle(const UIVertex& a, const UIVertex& b, const UIVertex& c,
                          const Texture* texture, const StencilState& st, int cx0, int cy0, int cx1,
                          int cy1, float alphaScale, Color tint) {
  const float ax = a.position.x, ay = a.position.y, bx = b.position.x, by = b.position.y,
              cx = c.position.x, cy = c.position.y;
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (std::fabs(area) < 1e-8f) return;
  const int minX = std::max(cx0, static_cast<int>(std::floor(std::min({ax, bx, cx}))));
  const int maxX = std::min(cx1 - 1, static_cast<int>(std::ceil(std::max({ax, bx, cx}))));
  const int minY = std::max(cy0, static_cast<int>(std::floor(std::min({ay, by, cy}))));
  const int maxY = std::min(cy1 - 1, static_cast<int>(std::ceil(std::max({ay, by, cy}))));
  const float inv = 1.0f / area;
  const bool writeColor = st.colorMask != 0;
  for (int y = minY; y <= maxY; ++y) {
    // Centres nudged off the half-pixel grid: a centre then never lies on a shared edge, so
    // adjacent triangles never both draw a pixel.
    const float py = static_cast<float>(y) + 0.5f + 1.37e-4f;
    for (int x = minX; x <= maxX; ++x) {
      const float px = static_cast<float>(x) + 0.5f + 0.71e-4f;
      float w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) * inv;
      float w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) * inv;
      float w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const std::size_t at = static_cast<std::size_t>(y) * target_.width + x;
      if (!stencilPasses(st, target_.stencil[at])) continue;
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
      // Fully transparent pixels neither draw nor mark the stencil, as alpha-clipped masks do.
      if (col.a <= 0.001f) continue;
      target_.stencil[at] = stencilWrite(st, target_.stencil[at]);
      if (!writeColor) continue;
      std::uint8_t* d = &target_.rgba[at * 4];
      const float sa = std::clamp(col.a, 0.0f, 1.0f);
      const float da = d[3] / 255.0f;
      const float oa = sa + da * (1 - sa);
      const float src[3] = {col.r, col.g, col.b};
      for (int ch = 0; ch < 3; ++ch) {
        if (!(st.colorMask & (8 >> ch))) continue;
        const float dc = d[ch] / 255.0f;
        const float oc = oa > 0 ? (src[ch] * sa + dc * da * (1 - sa)) / oa : 0;
        d[ch] = toRasterByte(oc);
      }
      if (st.colorMask & 1) d[3] = toRasterByte(oa);
    }
  }
}

bool writePng(const RenderTarget& target, const std::string& path, std::string& error) {
  if (target.width <= 0 || target.height <= 0) {
    error = "empty image";
    return false;
  }
  const int stride = target.width * 4;
  std::vector<std::uint8_t> flipped(target.rgba.size());
  for (int y = 0; y < target.height; ++y)
    std::copy_n(target.rgba.begin() + static_cast<std::ptrdiff_t>(y) * stride, stride,
                flipped.begin() + static_cast<std::ptrdiff_t>(target.height - 1 - y) * stride);
  if (stbi_write_png(path.c_str(), target.width, target.height, 4, flipped.data(), stride) == 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace morvane::engine
