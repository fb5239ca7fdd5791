#pragma once
// The demo sales generator's random numbers, for its tests.

#include <cstdint>
#include <string_view>

namespace cvn::demo::DemoSales {

// The start value of every key's hash (not the standard FNV offset basis).
inline constexpr std::uint64_t kOffsetBasis = 0x14650fb0739d0383ULL;

// A stream of uniform numbers in [0, 1) for one key: SplitMix64 from the key's hash.
class Stream {
 public:
  explicit Stream(std::string_view key);
  double next();

 private:
  std::uint64_t state_;
};

// Units drawn for the mean `mean` from `stream`: none (and no draw) for a mean of 0 or below;
// above 30 spread evenly over mean +- 1.7 sqrt(mean), else a Poisson count.
std::int64_t units(double mean, Stream& stream);

}  // namespace cvn::demo::DemoSales
