/*
 * Holds the fast rasterizer to a simple reference by drawing the same random meshes with both and
 * comparing the targets after each draw. Two further tests cover the ends of that path: how float
 * channels become bytes, and how a finished target is written as a PNG. The random input comes
 * from fixed seeds, so the draws follow on from one another and a failing draw depends on those
 * before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/assets/image_info.h"
#include "engine/render/rasterizer.h"
#include "engine/render/span_lanes.h"
#include "tests/engine/render/reference_rasterizer.h"
#include "tests/support/temp_dir.h"

namespace morvane::engine::testing {
namespace {

// Numbers from a fixed seed, the same on every machine and standard library (splitmix64).
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state moves on by a constant and only the copy in z is mixed. Unsigned arithmetic wraps
    // around, which the generator relies on.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // The shift leaves the top 24 bits, as many as a float holds exactly, and 16777216 is 2 to the
  // 24th, so the fraction runs from 0 to just below 1.
  float between(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() >> 40) / 16777216.0f;
  }
  // Taking the array by reference lets a braced list be passed directly, with its length deduced
  // as N.
  template <class T, std::size_t N>
  T pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// Colours and texture coordinates reach a little outside 0 to 1 so that clamping and out-of-range
// sampling are compared too. An opaque vertex has alpha of exactly 1.
UIVertex vertex(Numbers& n, float x, float y, bool opaque) {
  UIVertex v;
  v.position = {x, y, 0};
  v.color = {n.between(-0.1f, 1.1f), n.between(0, 1), n.between(0, 1),
             opaque ? 1.0f : n.between(-0.05f, 1.05f)};
  v.uv0 = {n.between(-0.2f, 1.2f), n.between(-0.2f, 1.2f), 0, 0};
  return v;
}

void addTriangle(Mesh& mesh, const UIVertex& a, const UIVertex& b, const UIVertex& c) {
  // Indices count from the start of the whole mesh, so the size must be read before the new
  // vertices go in.
  const int start = static_cast<int>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
  mesh.triangles.insert(mesh.triangles.end(), {start, start + 1, start + 2});
}

// Two triangles over a rectangle turned about its centre, as images draw.
void addQuad(Mesh& mesh, Numbers& n, float x, float y, float w, float h, float turn, bool opaque) {
  // With a turn of 0, c is 1 and s is 0, so the corners keep their places and quarter-pixel
  // positions stay exact.
  const float c = std::cos(turn), s = std::sin(turn), mx = x + w / 2, my = y + h / 2;
  const float corners[4][2] = {{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
  const int start = static_cast<int>(mesh.vertices.size());
  for (const auto& p : corners) {
    const float dx = p[0] - mx, dy = p[1] - my;
    mesh.vertices.push_back(vertex(n, mx + dx * c - dy * s, my + dx * s + dy * c, opaque));
  }
  // Both triangles use corners start and start + 2, so the diagonal is a shared edge, where a
  // pixel drawn twice or left out would show.
  mesh.triangles.insert(mesh.triangles.end(),
                        {start, start + 1, start + 2, start + 2, start + 3, start});
}

using Geometry = std::function<Mesh(Numbers&, float width, float height)>;

// Four in ten draws keep the default state. The references stay within 0 to 3, so they often meet
// values that earlier draws left in the stencil, and the masks make some comparisons and writes
// touch only part of the bits.
StencilState randomStencil(Numbers& n) {
  StencilState s;
  if (n.chance(40)) return s;
  s.ref = n.below(4);
  s.compare = n.below(9);
  s.pass = n.below(8);
  s.fail = n.chance(50) ? 0 : n.below(8);
  s.readMask = n.pick({255, 1, 3, 0xfe});
  s.writeMask = n.pick({255, 1, 0xf0});
  s.colorMask = n.chance(50) ? 15 : n.below(16);
  return s;
}

// Half the draws have no clip. The others may start up to 10 outside the target, reach past its
// far side or have a slightly negative size.
std::optional<Rect> randomClip(Numbers& n, float width, float height) {
  if (n.chance(50)) return std::nullopt;
  return Rect{n.between(-10, width), n.between(-10, height), n.between(-1, width),
              n.between(-1, height)};
}

// Random draws of one kind of geometry with random textures, colours, alpha, tints, clips and
// stencil states, drawn by the reference and by the fast rasterizer (with either set of lanes)
// one after another over the same start: after every draw the bytes must be identical.
TEST(FastRasterizerTest, RandomDrawsMatchThePerPixelReferenceByteForByte) {
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    const char* name;
    int width, height;
    Geometry geometry;
  };
  const std::vector<Case> cases = {
      {"scattered triangles", 67, 53,
       [](Numbers& n, float w, float h) {
         Mesh m;
         for (int i = n.below(5) + 1; i > 0; --i) {
           const bool opaque = n.chance(50);
           auto at = [&] {
             return vertex(n, n.between(-0.2f * w, 1.2f * w), n.between(-0.2f * h, 1.2f * h),
                           opaque);
           };
           addTriangle(m, at(), at(), at());
         }
         // Five triangles make at most 15 vertices, so index 99 is out of range in every mesh
         // built here.
         if (n.chance(10)) m.triangles.insert(m.triangles.end(), {0, 1, 99});  // skipped
         return m;
       }},
      {"quads on and between pixel edges", 67, 53,
       [pi](Numbers& n, float w, float h) {
         Mesh m;
         // Quarter-pixel corners hit pixel centres' rows and columns exactly.
         auto grid = [&](float limit) {
           // For a limit of 67 this gives steps of a quarter from -4 to 62.75. The sizes add 4.25
           // to the result, so the smallest is 0.25 and none is zero or negative.
           return static_cast<float>(n.below(static_cast<int>(limit * 4))) / 4 - 4;
         };
         for (int i = n.below(3) + 1; i > 0; --i)
           addQuad(m, n, grid(w), grid(h), grid(w / 2) + 4.25f, grid(h / 2) + 4.25f,
                   n.chance(30) ? n.between(-pi, pi) : 0, n.chance(70));
         return m;
       }},
      {"slivers", 67, 53,
       [](Numbers& n, float w, float h) {
         Mesh m;
         for (int i = n.below(4) + 1; i > 0; --i) {
           const float ax = n.between(-5, w + 5), ay = n.between(-5, h + 5);
           const float bx = n.between(-5, w + 5), by = n.between(-5, h + 5);
           const float t = n.between(0, 1), off = n.pick({1e-4f, 1e-3f, 0.05f, 0.4f});
           const float len = std::hypot(bx - ax, by - ay) + 1e-6f;
           // The third corner lies at fraction t along the edge from a to b, moved sideways by off
           // pixels, so the triangle is at most 0.4 pixels high. The small term added to len
           // prevents a division by zero when a and b coincide.
           const float cx = ax + (bx - ax) * t - (by - ay) / len * off;
           const float cy = ay + (by - ay) * t + (bx - ax) / len * off;
           addTriangle(m, vertex(n, ax, ay, true), vertex(n, bx, by, true),
                       vertex(n, cx, cy, true));
         }
         return m;
       }},
      {"glyph-sized quads", 67, 53,
       [](Numbers& n, float w, float h) {
         Mesh m;
         // Sides run from 0.2 to 6 pixels, so some quads fall between pixel centres and others
         // cover just a few.
         for (int i = n.below(12) + 1; i > 0; --i)
           addQuad(m, n, n.between(-3, w), n.between(-3, h), n.between(0.2f, 6), n.between(0.2f, 6),
                   n.chance(20) ? 0.2f : 0, false);
         return m;
       }},
      {"far corners", 67, 53,
       [](Numbers& n, float w, float h) {
         Mesh m;
         // The largest values lie just inside the range of a 32-bit int, which ends near 2.147e9.
         // Floats there are 128 apart, so edge arithmetic has little precision left.
         const float far[] = {-2.1e9f, -1e6f, -3e4f, 2.5e4f, 1e6f, 2e9f};
         addTriangle(m, vertex(n, n.pick(far), n.between(0, h), true),
                     vertex(n, n.between(0, w), n.pick(far), true),
                     vertex(n, n.between(0, w), n.between(0, h), true));
         return m;
       }},
      {"fans sharing edges", 67, 53,
       [pi](Numbers& n, float w, float h) {
         Mesh m;
         const float cx = n.between(0, w), cy = n.between(0, h), r = n.between(3, w);
         const int sides = n.below(9) + 3;
         m.vertices.push_back(vertex(n, cx, cy, false));
         // The loop runs once more than there are sides, repeating the first rim point to close
         // the fan. The centre is vertex 0 and rim point i is vertex i + 1, so for 3 sides the
         // triangles are 0 1 2, 0 2 3 and 0 3 4.
         for (int i = 0; i <= sides; ++i) {
           const float a = 2 * pi * static_cast<float>(i) / static_cast<float>(sides);
           m.vertices.push_back(vertex(n, cx + r * std::cos(a), cy + r * std::sin(a), false));
           if (i > 0) m.triangles.insert(m.triangles.end(), {0, i, i + 1});
         }
         return m;
       }},
      // Columns past 2048, where a float no longer holds the centres' small nudge.
      {"wide rows", 2300, 19,
       [pi](Numbers& n, float w, float h) {
         Mesh m;
         addQuad(m, n, n.between(1900, w), n.between(-2, h), n.between(1, 300), n.between(1, 20),
                 n.chance(50) ? n.between(-pi, pi) : 0, n.chance(50));
         return m;
       }},
  };

  // Textures: none, empty, one texel, and small ones with varied alpha.
  std::vector<std::unique_ptr<Texture>> textures;
  // The textures have a generator of their own, so changing them does not shift the numbers that
  // the cases draw.
  Numbers texels(7);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 2}, {17, 9}}) {
    auto t = std::make_unique<Texture>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        t->setPixel(x, y,
                    {texels.between(0, 1), texels.between(0, 1), texels.between(0, 1),
                     texels.chance(30) ? 1.0f : texels.between(0, 1)});
    textures.push_back(std::move(t));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed includes the case's position in the list: a case added at the end leaves the others
    // as they were, while one put in earlier changes every case after it.
    Numbers n(0x5eed0000u + static_cast<std::uint64_t>(&c - cases.data()));
    const Color clear = n.chance(50) ? Color{0.1f, 0.2f, 0.3f, 1} : Color{0.4f, 0, 0.6f, 0.3f};
    RenderTarget reference(c.width, c.height, clear);
    // Both copies are made before anything is drawn, so all three targets start with the same
    // contents. They are not cleared between draws, and so blending and stencil results build up
    // over the 400 rounds.
    RenderTarget widest = reference, baseline = reference;
    Rasterizer wide(widest), narrow(baseline, RasterLanes::Baseline);
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    for (int draw = 0; draw < 400; ++draw) {
      const Mesh mesh = c.geometry(n, w, h);
      // With four textures this gives 0 to 4: 0 draws without a texture and the others pick entry
      // pick - 1.
      const int pick = n.below(static_cast<int>(textures.size()) + 1);
      const Texture* texture = pick == 0 ? nullptr : textures[pick - 1].get();
      const StencilState stencil = randomStencil(n);
      const std::optional<Rect> clip = randomClip(n, w, h);
      const float alpha = n.chance(60) ? 1.0f : n.between(0, 1);
      const Color tint =
          n.chance(60) ? Color{1, 1, 1, 1}
                       : Color{n.between(0, 1), n.between(0, 1), n.between(0, 1), n.between(0, 1)};
      referenceDrawMesh(reference, mesh, texture, stencil, clip, alpha, tint);
      wide.drawMesh(mesh, texture, stencil, clip, alpha, tint);
      narrow.drawMesh(mesh, texture, stencil, clip, alpha, tint);
      for (const RenderTarget* fast : {&widest, &baseline}) {
        const TargetDifference diff = compareTargets(reference, *fast);
        // A fatal assertion ends the test at the first difference, since later draws would start
        // from targets that no longer match.
        ASSERT_TRUE(diff.identical()) << (fast == &widest ? "widest" : "baseline")
                                      << " lanes, after draw " << draw << ": " << diff.describe();
      }
    }
  }
}

// Channels become bytes as lround(clamp(v) * 255) does, also where the product lands on or just
// below a half (a rounding that adds 0.5 in floats gets those wrong), in the clear colour and
// in the blending lanes alike.
TEST(ChannelBytesTest, RoundHalvesAwayFromZeroAsLroundDoes) {
  std::vector<float> values = {-0.25f, 0.0f, -0.0f, 1.0f, 1.5f};
  for (int k = 0; k < 255; ++k) {
    // This is the channel value whose product with 255 is k and a half. For k = 127 it is exactly
    // 0.5, giving 127.5, which must become 128. The loops below step 6 floats down and then record
    // 12 neighbours on both sides of it.
    float v = (static_cast<float>(k) + 0.5f) / 255.0f;
    for (int step = 0; step < 6; ++step) v = std::nextafter(v, 0.0f);
    for (int step = 0; step < 12; ++step, v = std::nextafter(v, 1.0f)) values.push_back(v);
  }
  using Lanes = render_lanes::Lanes<4>;
  for (std::size_t i = 0; i < values.size(); i += 4) {
    Lanes::Floats lanes{};
    // There are 5 + 255 * 12 = 3065 values, one more than a multiple of 4, so the last group
    // repeats the final value to fill its lanes.
    for (std::size_t l = 0; l < 4; ++l) lanes[l] = values[std::min(i + l, values.size() - 1)];
    const Lanes::Ints bytes = Lanes::toBytes(lanes);
    for (std::size_t l = 0; l < 4; ++l) {
      const float v = lanes[l];
      const long want = std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
      EXPECT_EQ(bytes[l], want) << "lanes, " << v;
      EXPECT_EQ(RenderTarget(1, 1, {v, v, v, v}).rgba[0], want) << "clear colour, " << v;
    }
  }
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // The cast comes first because char may be signed: a byte of 0x80 or more would otherwise widen
  // to a negative number and set all the higher bits.
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// The file is a PNG any reader takes: signature, IHDR, IDAT, IEND with valid checksums; decoded,
// it holds the target's exact bytes with the rows from the top.
TEST(PngFileTest, HoldsTheTargetsBytesWithRowsFromTheTopInChecksummedChunks) {
  morvane::testing::TempDir dir;
  Numbers n(11);
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{37, 23}, {1, 1}, {300, 2}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    RenderTarget target(width, height);
    for (auto& byte : target.rgba)
      byte = static_cast<std::uint8_t>(n.chance(40) ? 0 : n.below(256));
    const std::string path = (dir / "t.png").string();
    std::string error;
    ASSERT_TRUE(writePng(target, path, error)) << error;
    const std::string bytes = morvane::testing::readFile(path);
    ASSERT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> chunks;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, so 12 bytes surround
    // the data. IHDR carries 13 bytes, which puts the next chunk at 8 + 12 + 13 = 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
      const std::uint32_t length = bigEndian(bytes, at);
      ASSERT_LE(at + 12 + length, bytes.size());
      const auto* typed = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
      // The checksum covers the type and the data but not the length field, so it starts 4 bytes
      // into the chunk and runs for length + 4.
      EXPECT_EQ(crc32(0, typed, length + 4), bigEndian(bytes, at + 8 + length));
      chunks.push_back(bytes.substr(at + 4, 4));
      at += 12 + length;
    }
    // The exact list also requires all pixel data to be in a single IDAT chunk.
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const auto png = decodeImage(bytes);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, width);
    ASSERT_EQ(png->height, height);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // The target stores its bottom row first and the PNG its top row first, so with 23 rows,
    // target row 0 is compared with decoded row 22.
    for (int y = 0; y < height; ++y)
      ASSERT_TRUE(
          std::equal(target.rgba.begin() + static_cast<std::ptrdiff_t>(y * stride),
                     target.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride),
                     png->rgba.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride)))
          << "row " << y;
  }
  std::string error;
  // A target with no pixels is refused with a message, even though its height is not zero.
  EXPECT_FALSE(writePng(RenderTarget(0, 5), (dir / "empty.png").string(), error));
  EXPECT_EQ(error, "empty image");
}

}  // namespace
}  // namespace morvane::engine::testing
