#include "src/util/prime_random.h"

#include <algorithm>

namespace morvane {

float PrimeRandom::RFloat() {
  const std::int64_t a = (rr_seed * C_RS_MOD) % C_RR_AMP;
  if (a == 0) {
    // Zero would repeat for ever; restart from a fixed state.
    rr_seed = 0xFFDFFF;
    return 0.80633026f;
  }
  rr_seed = a;
  // Exact integers divided in single precision: correctly rounded, so the same everywhere.
  return static_cast<float>((a * C_RR_AMP) % C_RR_MOD) / static_cast<float>(C_RR_MOD);
}

int PrimeRandom::RInt(int r_min, int r_max) {
  const int lo = std::min(r_min, r_max);
  const int hi = std::max(r_min, r_max);
  const float t = std::clamp(RFloat(), 0.0f, 1.0f);
  const float from = static_cast<float>(lo);
  const float to = static_cast<float>(static_cast<std::int64_t>(hi) + 1);
  const float value = from + (to - from) * t;
  // Float rounding near the top must not give hi + 1.
  const std::int64_t result = static_cast<std::int64_t>(value);
  return static_cast<int>(std::clamp<std::int64_t>(result, lo, hi));
}

}  // namespace morvane
