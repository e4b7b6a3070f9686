#pragma once
// Float helpers shared by every stage: saturating conversions (NaN gives 0) and the
// IEEE total order used by all float sorts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pagewright {

template <typename Int>
Int saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// The cell of a grid of cells `width` wide that holds `v`. Far coordinates (a content stream
// may give any) keep their cell well inside int64, so neighbouring cells (cell ± a few) can
// be formed without overflow; NaN lies in cell 0.
inline int64_t grid_cell(double v, double width) {
  constexpr int64_t kFar = int64_t{1} << 60;
  return std::clamp(saturating_cast<int64_t>(std::floor(v / width)), -kFar, kFar);
}

// Double to float without the undefined conversion of out-of-range values: they
// become infinities of their sign.
inline float to_float(double v) {
  if (v > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (v < -static_cast<double>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Key that orders floats by the IEEE 754 totalOrder predicate (-NaN < -inf < ... < -0 < +0 < ... < +NaN).
inline int32_t total_order_key(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

inline bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }
inline bool total_greater(float a, float b) { return total_order_key(a) > total_order_key(b); }

}  // namespace pagewright
