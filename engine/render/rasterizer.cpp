#include "engine/render/rasterizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/render/span_lanes.h"

namespace morvane::engine {

namespace {
static_assert(std::endian::native == std::endian::little, "pixels are read as RGBA words");

// Clamps to 0..1 as std::clamp does, except that NaN becomes 0.
float unitClamp(float v) {
  return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
}

// Rounds half away from zero as lround does (the clamped product is exact in a double, so adding
// a half there and truncating is that rounding). NaN gives 0, as lround's result does here.
std::uint8_t toRasterByte(float v) {
  return static_cast<std::uint8_t>(
      static_cast<int>(static_cast<double>(unitClamp(v) * 255.0f) + 0.5));
}

// The span loops' vectors never cross a call (see span_lanes.h).
#pragma GCC diagnostic ignored "-Wpsabi"
using render_lanes::Lanes;
using render_lanes::Quad;
using render_lanes::QuadInts;

// A vector of N pixels' channels.
template <int N>
struct Rgba {
  typename Lanes<N>::Floats r, g, b, a;
};

// What one mesh's draw needs at every pixel, worked out once for the mesh.
struct MeshState {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the clip box, half open
  // The texture's texels (null without a texture or with an empty one, which sample as white).
  const std::uint8_t* texels = nullptr;
  const float* texelUnits = nullptr;  // the same as 0..1 floats, when made for this mesh
  int texWidth = 0, texHeight = 0;
  float texWidthF = 0, texHeightF = 0;
  std::array<bool, 256> passes{};
  std::array<std::uint8_t, 256> written{};
  std::array<std::uint8_t, 256> failWritten{};
  bool failWrites = false;  // the fail operation changes some value
  int colorMask = 15;
  std::int32_t colourBytes = 0;  // the colour mask as the bytes of an RGBA word
  float alphaScale = 1;
  Color tint;
};

MORVANE_LANE_INLINE std::int32_t texel(const MeshState& m, std::int32_t index) {
  std::int32_t word;
  std::memcpy(&word, m.texels + static_cast<std::size_t>(index) * 4, 4);
  return word;
}

MORVANE_LANE_INLINE Quad texelUnits(const MeshState& m, std::int32_t index) {
  Quad t;
  std::memcpy(&t, m.texelUnits + static_cast<std::size_t>(index) * 4, sizeof t);
  return t;
}

// Bilinear samples at (u, v), clamped to the texture's edges.
template <int N>
MORVANE_LANE_INLINE Rgba<N> sample(const MeshState& m, typename Lanes<N>::Floats u,
                                   typename Lanes<N>::Floats v) {
  using L = Lanes<N>;
  using Floats = typename L::Floats;
  using Ints = typename L::Ints;
  const Floats x = L::unitClamp(u) * m.texWidthF - 0.5f;
  const Floats y = L::unitClamp(v) * m.texHeightF - 0.5f;
  // x and y are at least -0.5: truncation, then one step down where that rounded up, is floor.
  Ints x0 = L::truncate(x), y0 = L::truncate(y);
  x0 += x < L::toFloats(x0);
  y0 += y < L::toFloats(y0);
  const Floats fx = x - L::toFloats(x0), fy = y - L::toFloats(y0);
  const Ints left = L::clamp(x0, 0, m.texWidth - 1), right = L::clamp(x0 + 1, 0, m.texWidth - 1);
  const Ints lower = L::clamp(y0, 0, m.texHeight - 1) * m.texWidth;
  const Ints upper = L::clamp(y0 + 1, 0, m.texHeight - 1) * m.texWidth;
  const Ints lowerLeft = lower + left, lowerRight = lower + right;
  const Ints upperLeft = upper + left, upperRight = upper + right;
  Floats c[4] = {};  // filled lane by lane below (the compiler cannot see it)
  if (m.texelUnits) {
    // One pixel at a time over its four channels, then the pixels turned into channel lanes.
    for (int l = 0; l < N; ++l) {
      const Quad fxl = Quad{} + fx[l], fyl = Quad{} + fy[l];
      const Quad top = texelUnits(m, upperLeft[l]) * (1 - fxl) + texelUnits(m, upperRight[l]) * fxl;
      const Quad bottom =
          texelUnits(m, lowerLeft[l]) * (1 - fxl) + texelUnits(m, lowerRight[l]) * fxl;
      const Quad pixel = bottom * (1 - fyl) + top * fyl;
      for (int ch = 0; ch < 4; ++ch) c[ch][l] = pixel[ch];
    }
    return {c[0], c[1], c[2], c[3]};
  }
  Ints ll, lr, ul, ur;
  for (int l = 0; l < N; ++l) {
    ll[l] = texel(m, lowerLeft[l]);
    lr[l] = texel(m, lowerRight[l]);
    ul[l] = texel(m, upperLeft[l]);
    ur[l] = texel(m, upperRight[l]);
  }
  for (int ch = 0; ch < 4; ++ch) {
    const int shift = ch * 8;
    const Floats top = L::unitOf(ul, shift) * (1 - fx) + L::unitOf(ur, shift) * fx;
    const Floats bottom = L::unitOf(ll, shift) * (1 - fx) + L::unitOf(lr, shift) * fx;
    c[ch] = bottom * (1 - fy) + top * fy;
  }
  return {c[0], c[1], c[2], c[3]};
}

// One colour channel of the blend below, as the byte at shift.
template <int N>
MORVANE_LANE_INLINE typename Lanes<N>::Ints blendChannel(typename Lanes<N>::Ints dest, int shift,
                                                         typename Lanes<N>::Floats s,
                                                         typename Lanes<N>::Floats sa,
                                                         typename Lanes<N>::Floats da,
                                                         typename Lanes<N>::Floats oa) {
  using L = Lanes<N>;
  const typename L::Floats dc = L::unitOf(dest, shift);
  const typename L::Floats oc = (s * sa + dc * da * (1 - sa)) / oa;
  return L::toBytes(oa > 0.0f ? oc : L::splat(0.0f)) << shift;
}

// Straight-alpha "over" of the source onto the destination words, before the colour mask.
template <int N>
MORVANE_LANE_INLINE typename Lanes<N>::Ints blend(typename Lanes<N>::Ints dest,
                                                  const Rgba<N>& src) {
  using L = Lanes<N>;
  using Floats = typename L::Floats;
  const Floats sa = src.a < 0.0f ? L::splat(0.0f) : (src.a > 1.0f ? L::splat(1.0f) : src.a);
  const Floats da = L::unitOf(dest, 24);
  const Floats oa = sa + da * (1 - sa);
  return blendChannel<N>(dest, 0, src.r, sa, da, oa) | blendChannel<N>(dest, 8, src.g, sa, da, oa) |
         blendChannel<N>(dest, 16, src.b, sa, da, oa) | (L::toBytes(oa) << 24);
}

// An opaque source: the formula above then reduces exactly to the source and full alpha.
template <int N>
MORVANE_LANE_INLINE typename Lanes<N>::Ints opaque(const Rgba<N>& src) {
  using L = Lanes<N>;
  return L::toBytes(src.r) | (L::toBytes(src.g) << 8) | (L::toBytes(src.b) << 16) |
         L::splat(255 << 24);
}

// The columns of one row where a weight w(px) = k * px + m can be at least -slack: an
// interval of pixel centres, narrowed into [lo, hi].
bool narrowSpan(double k, double m, double slack, double& lo, double& hi) {
  if (k > 0) {
    lo = std::max(lo, (-slack - m) / k);
  } else if (k < 0) {
    hi = std::min(hi, (-slack - m) / k);
  } else if (m < -slack) {
    return false;
  }
  return lo <= hi;
}

template <int N, bool Textured, bool Stencil>
MORVANE_LANE_INLINE void triangle(RenderTarget& target, const MeshState& ms, const UIVertex& a,
                                  const UIVertex& b, const UIVertex& c) {
  using L = Lanes<N>;
  using Floats = typename L::Floats;
  using Ints = typename L::Ints;
  const float ax = a.position.x, ay = a.position.y, bx = b.position.x, by = b.position.y,
              cx = c.position.x, cy = c.position.y;
  // Positions past the int range (or NaN) have no pixel column or row to convert to.
  constexpr float kFar = 0x1p31f;
  for (const float v : {ax, ay, bx, by, cx, cy})
    if (!(std::fabs(v) < kFar)) return;
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (std::fabs(area) < 1e-8f) return;
  const int minX = std::max(ms.x0, static_cast<int>(std::floor(std::min({ax, bx, cx}))));
  const int maxX = std::min(ms.x1 - 1, static_cast<int>(std::ceil(std::max({ax, bx, cx}))));
  const int minY = std::max(ms.y0, static_cast<int>(std::floor(std::min({ay, by, cy}))));
  const int maxY = std::min(ms.y1 - 1, static_cast<int>(std::ceil(std::max({ay, by, cy}))));
  if (minX > maxX || minY > maxY) return;
  const float inv = 1.0f / area;

  // A pixel is inside when its three weights, computed in floats as below, are not negative.
  // Rows are walked only over the centres where the exact weights reach -slack: slack bounds
  // the rounding of the float weights over this box (a few units in the last place of the
  // largest products), so every centre the float test accepts lies in the span.
  auto reach = [](float v, int lo, int hi) {
    return std::max(std::fabs(static_cast<double>(v) - lo), std::fabs(static_cast<double>(v) - hi));
  };
  const double spanX =
      std::max({reach(ax, minX, maxX + 1), reach(bx, minX, maxX + 1), reach(cx, minX, maxX + 1)});
  const double spanY =
      std::max({reach(ay, minY, maxY + 1), reach(by, minY, maxY + 1), reach(cy, minY, maxY + 1)});
  const double dinv = inv;
  const double slack = 0x1p-19 * (std::fabs(dinv) * 2 * spanX * spanY + 1);
  const double k0 = dinv * (static_cast<double>(by) - cy);
  const double k1 = dinv * (static_cast<double>(cy) - ay);
  const double k2 = -(k0 + k1);
  const Ints writable = L::splat(ms.colourBytes);
  const Ints lane = L::index();
  const bool opaqueWrites = ms.colorMask == 15;

  const std::size_t width = static_cast<std::size_t>(target.width);
  for (int y = minY; y <= maxY; ++y) {
    // Centres nudged off the half-pixel grid: a centre then never lies on a shared edge, so
    // adjacent triangles never both draw a pixel.
    const float py = static_cast<float>(y) + 0.5f + 1.37e-4f;
    const double dpy = py;
    const double m0 = dinv * (bx * (cy - dpy) - cx * (by - dpy));
    const double m1 = dinv * (cx * (ay - dpy) - ax * (cy - dpy));
    double lo = minX, hi = maxX + 1.0;
    if (!narrowSpan(k0, m0, slack, lo, hi) || !narrowSpan(k1, m1, slack, lo, hi) ||
        !narrowSpan(k2, 1 - m0 - m1, slack, lo, hi))
      continue;
    // A centre sits within a pixel's width of x + 0.5; one more column each side covers it.
    const int from = std::max(minX, static_cast<int>(std::floor(lo - 0.5)) - 1);
    const int to = std::min(maxX, static_cast<int>(std::ceil(hi - 0.5)) + 1);
    std::uint8_t* stencilRow = &target.stencil[static_cast<std::size_t>(y) * width];
    std::uint8_t* colourRow = &target.rgba[static_cast<std::size_t>(y) * width * 4];
    for (int x = from; x <= to; x += N) {
      const int lanes = std::min(N, to - x + 1);
      const Floats px = L::toFloats(x + lane) + 0.5f + 0.71e-4f;
      const Floats w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) * inv;
      const Floats w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) * inv;
      const Floats w2 = 1 - w0 - w1;
      Ints live = ~((w0 < 0.0f) | (w1 < 0.0f) | (w2 < 0.0f)) & (lane < lanes);
      if (!L::any(live)) continue;
      std::uint8_t* stencil = stencilRow + x;
      Ints failing{};
      if constexpr (Stencil) {
        for (int l = 0; l < lanes; ++l)
          if (live[l] && !ms.passes[stencil[l]]) {
            live[l] = 0;
            failing[l] = -1;
          }
        if (!L::any(live) && !(ms.failWrites && L::any(failing))) continue;
      }
      Rgba<N> col{a.color.r * w0 + b.color.r * w1 + c.color.r * w2,
                  a.color.g * w0 + b.color.g * w1 + c.color.g * w2,
                  a.color.b * w0 + b.color.b * w1 + c.color.b * w2,
                  a.color.a * w0 + b.color.a * w1 + c.color.a * w2};
      if constexpr (Textured) {
        const Floats u = a.uv0.x * w0 + b.uv0.x * w1 + c.uv0.x * w2;
        const Floats v = a.uv0.y * w0 + b.uv0.y * w1 + c.uv0.y * w2;
        const Rgba<N> s = sample<N>(ms, u, v);
        col = {col.r * s.r, col.g * s.g, col.b * s.b, col.a * s.a};
      }
      const Color& tint = ms.tint;
      col = {col.r * tint.r, col.g * tint.g, col.b * tint.b, col.a * tint.a * ms.alphaScale};
      // Fully transparent pixels neither draw nor mark the stencil, as alpha-clipped masks do.
      const Ints visible = ~(col.a <= 0.001f);
      live &= visible;
      if constexpr (Stencil) {
        if (ms.failWrites)
          for (int l = 0; l < lanes; ++l)
            if (failing[l] && visible[l]) stencil[l] = ms.failWritten[stencil[l]];
      }
      if (!L::any(live)) continue;
      if constexpr (Stencil)
        for (int l = 0; l < lanes; ++l)
          if (live[l]) stencil[l] = ms.written[stencil[l]];
      if (ms.colorMask == 0) continue;
      std::uint8_t* d = colourRow + static_cast<std::size_t>(x) * 4;
      // Whole chunks move as one vector; a row's last, shorter one pixel by pixel.
      Ints dest;
      if (lanes == N)
        std::memcpy(&dest, d, sizeof dest);
      else
        // Lane by lane through the bytes: clang takes no address of a vector element.
        for (int l = 0; l < lanes; ++l)
          std::memcpy(reinterpret_cast<std::uint8_t*>(&dest) + l * 4, d + l * 4, 4);
      const bool allOpaque = opaqueWrites && !L::any(live & ~(col.a >= 1.0f));
      const Ints drawn = allOpaque ? opaque<N>(col) : blend<N>(dest, col);
      const Ints keep = live & writable;
      dest = (drawn & keep) | (dest & ~keep);
      if (lanes == N)
        std::memcpy(d, &dest, sizeof dest);
      else
        for (int l = 0; l < lanes; ++l)
          std::memcpy(d + l * 4, reinterpret_cast<const std::uint8_t*>(&dest) + l * 4, 4);
    }
  }
}

template <int N, bool Textured, bool Stencil>
MORVANE_LANE_INLINE void triangles(RenderTarget& target, const MeshState& ms, const Mesh& mesh) {
  const auto& v = mesh.vertices;
  const auto& t = mesh.triangles;
  for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
    const auto ia = static_cast<std::size_t>(t[i]), ib = static_cast<std::size_t>(t[i + 1]),
               ic = static_cast<std::size_t>(t[i + 2]);
    if (ia >= v.size() || ib >= v.size() || ic >= v.size()) continue;
    triangle<N, Textured, Stencil>(target, ms, v[ia], v[ib], v[ic]);
  }
}

using TrianglesFn = void (*)(RenderTarget&, const MeshState&, const Mesh&);

// Four lanes: one register of the baseline instructions (SSE2 on x86-64).
template <bool Textured, bool Stencil>
void baselineTriangles(RenderTarget& target, const MeshState& ms, const Mesh& mesh) {
  triangles<4, Textured, Stencil>(target, ms, mesh);
}

#if defined(__x86_64__)
// Eight lanes in one AVX2 register, for the processors that have it.
template <bool Textured, bool Stencil>
__attribute__((target("avx2"))) void avx2Triangles(RenderTarget& target, const MeshState& ms,
                                                   const Mesh& mesh) {
  triangles<8, Textured, Stencil>(target, ms, mesh);
}
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

TrianglesFn trianglesFor(bool textured, bool stencil, RasterLanes lanes) {
#if defined(__x86_64__)
  if (lanes == RasterLanes::Widest && hasAvx2())
    return textured ? (stencil ? avx2Triangles<true, true> : avx2Triangles<true, false>)
                    : (stencil ? avx2Triangles<false, true> : avx2Triangles<false, false>);
#else
  static_cast<void>(lanes);
#endif
  return textured ? (stencil ? baselineTriangles<true, true> : baselineTriangles<true, false>)
                  : (stencil ? baselineTriangles<false, true> : baselineTriangles<false, false>);
}
}  // namespace

RenderTarget::RenderTarget(int w, int h, Color clear)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      rgba(static_cast<std::size_t>(width) * height * 4),
      stencil(static_cast<std::size_t>(width) * height, 0) {
  const std::uint8_t c[4] = {toRasterByte(clear.r), toRasterByte(clear.g), toRasterByte(clear.b),
                             toRasterByte(clear.a)};
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], c, 4);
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
  s.fail = get("_StencilOpFail", 0);
  s.colorMask = get("_ColorMask", 15);
  return s;
}

void Rasterizer::drawMesh(const Mesh& mesh, const Texture* texture, const StencilState& stencil,
                          std::optional<Rect> clip, float alphaScale, Color tint) {
  MeshState ms;
  ms.x1 = target_.width;
  ms.y1 = target_.height;
  if (clip) {
    // Within the target, as whole pixels; a NaN edge leaves nothing to draw.
    auto edge = [](float v, int lo, int hi) {
      return v >= static_cast<float>(hi)  ? hi
             : v > static_cast<float>(lo) ? static_cast<int>(v)
                                          : lo;
    };
    ms.x0 = edge(std::floor(clip->x), 0, ms.x1);
    ms.y0 = edge(std::floor(clip->y), 0, ms.y1);
    ms.x1 = edge(std::ceil(clip->xMax()), 0, ms.x1);
    ms.y1 = edge(std::ceil(clip->yMax()), 0, ms.y1);
  }
  if (ms.x0 >= ms.x1 || ms.y0 >= ms.y1) return;
  bool stencilTested = false, stencilWritten = false;
  for (int v = 0; v < 256; ++v) {
    const auto i = static_cast<std::size_t>(v);
    ms.passes[i] = stencil.passes(v);
    ms.written[i] = stencil.written(static_cast<std::uint8_t>(v));
    ms.failWritten[i] = stencil.written(static_cast<std::uint8_t>(v), stencil.fail);
    stencilTested = stencilTested || !ms.passes[i];
    stencilWritten = stencilWritten || ms.written[i] != v;
    // Only values that fail the test meet the fail operation.
    ms.failWrites = ms.failWrites || (!ms.passes[i] && ms.failWritten[i] != v);
  }
  ms.colorMask = stencil.colorMask;
  for (int ch = 0; ch < 4; ++ch)
    if (ms.colorMask & (8 >> ch)) ms.colourBytes |= static_cast<std::int32_t>(0xffu << (ch * 8));
  // A draw no pixel passes, or one that changes neither colour nor stencil, leaves no trace.
  if (!ms.failWrites && std::none_of(ms.passes.begin(), ms.passes.end(), [](bool p) { return p; }))
    return;
  if (ms.colorMask == 0 && !stencilWritten && !ms.failWrites) return;
  if (texture && texture->width() > 0 && texture->height() > 0) {
    ms.texels = texture->rgba().data();
    ms.texWidth = texture->width();
    ms.texHeight = texture->height();
    ms.texWidthF = static_cast<float>(ms.texWidth);
    ms.texHeightF = static_cast<float>(ms.texHeight);
    // Each drawn pixel reads four texels' channels: converting the texture first pays when the
    // mesh covers more pixels than the texture has texels (a cell's picture, not a glyph atlas).
    double covered = 0;
    for (std::size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
      const auto ia = static_cast<std::size_t>(mesh.triangles[i]),
                 ib = static_cast<std::size_t>(mesh.triangles[i + 1]),
                 ic = static_cast<std::size_t>(mesh.triangles[i + 2]);
      if (ia >= mesh.vertices.size() || ib >= mesh.vertices.size() || ic >= mesh.vertices.size())
        continue;
      const Vec3 pa = mesh.vertices[ia].position, pb = mesh.vertices[ib].position,
                 pc = mesh.vertices[ic].position;
      covered += std::fabs(static_cast<double>(pb.x - pa.x) * (pc.y - pa.y) -
                           static_cast<double>(pb.y - pa.y) * (pc.x - pa.x)) /
                 2;
    }
    const std::size_t texels = static_cast<std::size_t>(ms.texWidth) * ms.texHeight;
    if (static_cast<double>(texels) < covered) {
      texelUnits_.resize(texels * 4);
      const std::uint8_t* bytes = ms.texels;
      for (std::size_t i = 0; i < texels * 4; i += 4) {
        const QuadInts channels = {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
        const Quad units = __builtin_convertvector(channels, Quad) / 255.0f;
        std::memcpy(&texelUnits_[i], &units, sizeof units);
      }
      ms.texelUnits = texelUnits_.data();
    }
  }
  ms.alphaScale = alphaScale;
  ms.tint = tint;
  const bool useStencil = stencilTested || stencilWritten || ms.failWrites;
  trianglesFor(ms.texels != nullptr, useStencil, lanes_)(target_, ms, mesh);
}

bool StencilState::passes(int value) const {
  const int r = ref & readMask, v = value & readMask;
  switch (compare) {
    case 1:
      return false;
    case 2:
      return r < v;
    case 3:
      return r == v;
    case 4:
      return r <= v;
    case 5:
      return r > v;
    case 6:
      return r != v;
    case 7:
      return r >= v;
    default:
      return true;
  }
}

std::uint8_t StencilState::written(std::uint8_t old) const {
  return written(old, pass);
}

std::uint8_t StencilState::written(std::uint8_t old, int operation) const {
  int v = old;
  switch (operation) {
    case 1:
      v = 0;
      break;
    case 2:
      v = ref;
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
  return static_cast<std::uint8_t>((old & ~writeMask) | (v & writeMask));
}

}  // namespace morvane::engine
