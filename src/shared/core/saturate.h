#pragma once
// The one way the library turns a floating-point value into an integer: out-of-range values
// clamp to the target's bounds and NaN gives 0, so hostile numbers never reach undefined
// behaviour. Float sorts use float_total_less, a total order (NaN sorts last). Counts that
// budgets add up stop at the largest value instead of wrapping.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace ondrel {

template <std::integral Int, std::floating_point Float>
constexpr Int saturate_cast(Float value) {
  if (std::isnan(value)) return 0;
  // Compare in long double: the bounds of 64-bit integers are exact there on x86-64, and
  // one past the maximum is a power of two, so ">=" catches every value that would overflow.
  const long double v = value;
  constexpr long double lowest = static_cast<long double>(std::numeric_limits<Int>::lowest());
  constexpr long double past_max = static_cast<long double>(std::numeric_limits<Int>::max()) + 1.0L;
  if (v <= lowest) return std::numeric_limits<Int>::lowest();
  if (v >= past_max) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a != 0 && b > max / a ? max : a * b;
}

template <std::floating_point Float>
constexpr bool float_total_less(Float a, Float b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return !a_nan && b_nan;
  if (a == b) return std::signbit(a) && !std::signbit(b);  // -0 before +0
  return a < b;
}

}  // namespace ondrel
