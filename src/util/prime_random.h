#pragma once

#include <cstdint>

namespace morvane {

// A seeded generator whose sequence depends on the seed alone, so every device draws the same
// numbers for the same seed (scripts use it for shared game draws).
class PrimeRandom {
 public:
  static constexpr std::int64_t C_RR_AMP = 1073676287;  // 0x3FFEFFFF
  static constexpr std::int64_t C_RS_MOD = 76801;
  static constexpr std::int64_t C_RR_MOD = 100501;

  explicit PrimeRandom(int seed) : rr_seed(seed), raw_seed(seed) {}

  // The next value in [0, 1) for non-negative seeds (a negative seed yields values in (-1, 0],
  // as the signed arithmetic gives on every device).
  float RFloat();
  // An integer between the two bounds, both included, in either order.
  int RInt(int r_min, int r_max);

  std::int64_t rr_seed;
  int raw_seed;
};

}  // namespace morvane
