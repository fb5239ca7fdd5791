#pragma once
// Purchasing-power pricing arithmetic. PPPTable holds the built-in conversion factors of 200
// territories; PPPMath combines factors with the day's exchange rates into a territory's price
// level, the target price in its currency, the ladder point nearest to a target and the warnings
// attached to a planned price. Pure: nothing here throws or does I/O; what cannot be computed is
// absent. The constant tables are built once, safely under concurrent first use, and are read-only;
// a PPPMath value may be shared between threads.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pricing/ladder_point.h"

namespace cvn::pricing {

namespace PPPTable {

// Territory code ("USA") -> units of its currency that buy what one US dollar buys in the United
// States; 200 entries, "USA" exactly 1.
const std::map<std::string, double>& factors();
// The date of the factors' data, "2026-10-08".
std::string_view asOf();

}  // namespace PPPTable

struct PPPMath {
  std::map<std::string, double> ppp{};  // territory -> factor (PPPTable::factors())
  std::map<std::string, double> fx{};   // currency -> units per US dollar (ExchangeRates::Snapshot::rates)

  // Territory -> the currency its factor is counted in, where that is not its store currency; 112
  // entries.
  static const std::map<std::string, std::string>& currencyOverrides();
  // Territory -> published reference price level; 20 entries. Only for warnings.
  static const std::map<std::string, double>& publishedLevels();

  // The territory's price level: its factor divided by the rate of its purchasing-power currency
  // (the override, else `currency`, the store currency); only within 0.05 to 2, both inclusive.
  std::optional<double> level(std::string_view territory, std::string_view currency) const;
  // usaPrice x level x the rate of `currency`.
  std::optional<double> target(double usaPrice, double level, std::string_view currency) const;
  // Units of `currency` per US dollar: exactly 1 for "USD", else a positive entry of `fx`.
  std::optional<double> rate(std::string_view currency) const;
  // The point of `ladder` nearest to `target`, leaving out points worth more than 0.10 and less
  // than 0.99 US dollars (0.90 for currencies other than "USD"; a missing rate counts as 1); on
  // equal distance the earlier point.
  std::optional<LadderPoint> nearestPoint(const std::vector<LadderPoint>& ladder, std::string_view currency,
                                          double target) const;
  // The same over a ladder's prices, giving the place of the point; with `atLeast`, only the points
  // of at least that price are candidates (as if the others were not in the ladder).
  std::optional<std::size_t> nearestIndex(std::span<const double> prices, std::string_view currency, double target,
                                          std::optional<double> atLeast = std::nullopt) const;
  // In this order: a level that strays more than 20% from the published one, a US-dollar price
  // under 1 for an item of 5 US dollars or more, a price below 15% of the US price.
  std::vector<std::string> warnings(std::string_view territory, double level, double usdEquivalent,
                                    double usaPrice) const;
};

}  // namespace cvn::pricing
