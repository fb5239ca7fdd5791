#pragma once
// Sums of the sales history never overflow: a unit count beyond the range of a signed 64-bit
// integer stays at its limit, and a sum of proceeds beyond the largest double stays at it, so
// totals stay finite (a summary with inf or NaN would print "inf USD" and fail as JSON). Pure;
// thread-safe.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cvn::sales {

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// `a` is a finite sum; `b` may be anything a report or a rate gave: an infinite addend counts as
// the largest double of its sign, one that is not a number adds nothing.
inline double saturatingAdd(double a, double b) {
  constexpr double largest = std::numeric_limits<double>::max();
  if (std::isnan(b)) return a;
  const double sum = a + std::clamp(b, -largest, largest);
  if (std::isfinite(sum)) return sum;
  return sum > 0 ? largest : -largest;
}

}  // namespace cvn::sales
