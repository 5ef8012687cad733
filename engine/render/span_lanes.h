#pragma once

#include <cstdint>

// Vectors of N pixels of one row for the rasterizer's span loops. Every lane does the same IEEE
// float operations, in the same order, as one pixel done alone, so a lane's result is that of
// the one-pixel arithmetic. (No fused multiply-add is ever enabled for these loops: it would
// round differently.) The helpers are always inlined into the loops, so the vectors' argument
// passing never crosses a call and its ABI does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#define MORVANE_LANE_INLINE [[gnu::always_inline]] inline

namespace morvane::engine::render_lanes {

typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
typedef std::int32_t Ints4 __attribute__((vector_size(4 * sizeof(std::int32_t))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));
typedef std::int32_t Ints8 __attribute__((vector_size(8 * sizeof(std::int32_t))));

// (Spelled out per width: a vector size that depends on a template parameter is not kept.)
template <int N>
struct VectorTypes;
template <>
struct VectorTypes<4> {
  using Floats = Floats4;
  using Ints = Ints4;
};
template <>
struct VectorTypes<8> {
  using Floats = Floats8;
  using Ints = Ints8;
};

template <int N>
struct Lanes {
  using Floats = typename VectorTypes<N>::Floats;
  using Ints = typename VectorTypes<N>::Ints;

  MORVANE_LANE_INLINE static Floats splat(float v) { return Floats{} + v; }
  MORVANE_LANE_INLINE static Ints splat(std::int32_t v) { return Ints{} + v; }
  // 0, 1, 2, ... N - 1.
  MORVANE_LANE_INLINE static Ints index() {
    Ints i{};
    for (int l = 0; l < N; ++l) i[l] = l;
    return i;
  }
  MORVANE_LANE_INLINE static Floats toFloats(Ints v) { return __builtin_convertvector(v, Floats); }
  // Toward zero, as a cast of each lane.
  MORVANE_LANE_INLINE static Ints truncate(Floats v) { return __builtin_convertvector(v, Ints); }
  MORVANE_LANE_INLINE static bool any(Ints mask) {
    std::int32_t bits = 0;
    for (int l = 0; l < N; ++l) bits |= mask[l];
    return bits != 0;
  }
  // Clamps to 0..1 as std::clamp does, except that NaN becomes 0.
  MORVANE_LANE_INLINE static Floats unitClamp(Floats v) {
    return v > 0.0f ? (v < 1.0f ? v : splat(1.0f)) : splat(0.0f);
  }
  MORVANE_LANE_INLINE static Ints clamp(Ints v, std::int32_t lo, std::int32_t hi) {
    return v < lo ? splat(lo) : (v > hi ? splat(hi) : v);
  }
  // One channel of RGBA words (the byte at shift) as the 0..1 float byte / 255.
  MORVANE_LANE_INLINE static Floats unitOf(Ints words, int shift) {
    return toFloats((words >> shift) & 0xff) / 255.0f;
  }
  // A 0..1 channel as its byte: round(clamp(v) * 255) with halves away from zero, as lround
  // does (the fraction after truncation is exact), and NaN as 0.
  MORVANE_LANE_INLINE static Ints toBytes(Floats v) {
    const Floats p = unitClamp(v) * 255.0f;
    const Ints i = truncate(p);
    return i - ((p - toFloats(i)) >= 0.5f);
  }
};

// One pixel's four channels.
using Quad = Floats4;
using QuadInts = Ints4;

}  // namespace morvane::engine::render_lanes

#pragma GCC diagnostic pop
