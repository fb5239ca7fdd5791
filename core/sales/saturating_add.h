#pragma once
// Unit counts of the sales history are summed without overflow: a sum beyond the range of a signed
// 64-bit integer stays at its limit. Pure; thread-safe.

#include <cstdint>
#include <limits>

namespace cvn::sales {

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace cvn::sales
