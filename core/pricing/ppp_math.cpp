/*
 * Supplies the arithmetic behind purchasing-power prices: a territory's price level, a currency's
 * rate, the ladder point closest to a target, and warnings about doubtful results. The rate lookup
 * sits under the level, the target and both searches. The methods are const and read the object's
 * two maps, `fx` and `ppp`, beside fixed tables that are built on first use. A missing or unusable
 * factor or rate yields an empty level or target, while the searches carry on with a rate of 1.
 */
#include "core/pricing/ppp_math.h"

#include <cmath>

#include "core/platform/numbers.h"
#include "core/pricing/ppp_tables.h"

namespace cvn::pricing {

namespace {

template <class Map, class Entries>
Map buildMap(const Entries& entries, auto value) {
  // emplace keeps the first entry if a territory occurs twice in a table.
  Map map;
  for (const auto& entry : entries) map.emplace(std::string(entry.territory), value(entry));
  return map;
}

template <class Map>
const typename Map::mapped_type* find(const Map& map, std::string_view key) {
  // The result points into the map, so it must not outlive the map or the entry; null means there
  // is no such key.
  auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

namespace PPPTable {

const std::map<std::string, double>& factors() {
  static const auto table = buildMap<std::map<std::string, double>>(
      tables::kFactors, [](const tables::Factor& factor) { return factor.value; });
  return table;
}

std::string_view asOf() { return tables::kFactorsAsOf; }

}  // namespace PPPTable

const std::map<std::string, std::string>& PPPMath::currencyOverrides() {
  static const auto table = buildMap<std::map<std::string, std::string>>(
      tables::kCurrencyOverrides, [](const tables::Currency& entry) { return std::string(entry.currency); });
  return table;
}

const std::map<std::string, double>& PPPMath::publishedLevels() {
  static const auto table = buildMap<std::map<std::string, double>>(
      tables::kPublishedLevels, [](const tables::Factor& level) { return level.value; });
  return table;
}

std::optional<double> PPPMath::rate(std::string_view currency) const {
  // Answered without looking at `fx`, so US dollars work even when the rates do not list them.
  if (currency == "USD") return 1.0;
  const double* rate = find(fx, currency);
  // Also refuses NaN, so callers can divide by the result.
  if (rate == nullptr || !(*rate > 0)) return std::nullopt;
  return *rate;
}

std::optional<double> PPPMath::level(std::string_view territory, std::string_view currency) const {
  const double* factor = find(ppp, territory);
  if (factor == nullptr || !(*factor > 0)) return std::nullopt;
  const std::string* override = find(currencyOverrides(), territory);
  // The factor is divided by the rate of the override currency where the territory has one,
  // otherwise by that of the store currency.
  std::optional<double> currencyRate = rate(override != nullptr ? std::string_view(*override) : currency);
  if (!currencyRate) return std::nullopt;
  // A factor of 2.5 with a rate of 5 gives a level of 0.5.
  const double level = *factor / *currencyRate;
  if (level < 0.05 || level > 2) return std::nullopt;
  return level;
}

std::optional<double> PPPMath::target(double usaPrice, double level, std::string_view currency) const {
  std::optional<double> currencyRate = rate(currency);
  if (!currencyRate) return std::nullopt;
  return usaPrice * level * *currencyRate;
}

namespace {

// The place of the point PPPMath::nearestPoint picks among the `n` points whose prices `priceAt`
// gives, leaving out those `leftOut` names.
template <class PriceAt, class LeftOut>
std::optional<std::size_t> nearest(std::size_t n, PriceAt priceAt, double currencyRate, double upper, double target,
                                   LeftOut leftOut) {
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double price = priceAt(i);
    if (leftOut(price)) continue;
    const double dollars = price / currencyRate;
    // Both ends are exclusive. At rate 5 and an upper end of 0.90, prices above 0.50 and below
    // 4.50 are passed over.
    if (dollars > 0.10 && dollars < upper) continue;  // the sub-dollar band
    const double distance = std::fabs(price - target);
    // Strictly closer, so on a tie the earlier point wins, which is the cheaper one on an
    // ascending ladder.
    if (!best || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

std::optional<LadderPoint> PPPMath::nearestPoint(const std::vector<LadderPoint>& ladder, std::string_view currency,
                                                 double target) const {
  // With no known rate the band is applied to the store prices as they are.
  const double currencyRate = rate(currency).value_or(1.0);
  // In US dollars 0.99 itself can still be picked, while 0.95 cannot.
  const double upper = currency == "USD" ? 0.99 : 0.90;
  std::optional<std::size_t> best = nearest(
      ladder.size(), [&](std::size_t i) { return ladder[i].price; }, currencyRate, upper, target,
      [](double) { return false; });
  if (!best) return std::nullopt;
  return ladder[*best];
}

std::optional<std::size_t> PPPMath::nearestIndex(std::span<const double> prices, std::string_view currency,
                                                 double target, std::optional<double> atLeast) const {
  const double currencyRate = rate(currency).value_or(1.0);
  const double upper = currency == "USD" ? 0.99 : 0.90;
  auto priceAt = [&](std::size_t i) { return prices[i]; };
  if (!atLeast) return nearest(prices.size(), priceAt, currencyRate, upper, target, [](double) { return false; });
  // Points below the minimum are passed over, not removed, so the index still refers to the full
  // ladder.
  return nearest(prices.size(), priceAt, currencyRate, upper, target,
                 [floor = *atLeast](double price) { return !(price >= floor); });
}

std::vector<std::string> PPPMath::warnings(std::string_view territory, double level, double usdEquivalent,
                                           double usaPrice) const {
  std::vector<std::string> warnings;
  // The gap is relative to the published level: 0.50 against 0.40 is 25% off and warns.
  if (const double* published = find(publishedLevels(), territory);
      published != nullptr && std::fabs(level - *published) / *published > 0.2) {
    warnings.push_back("level " + platform::formatFixed(level, 2) + " vs published " +
                       platform::formatFixed(*published, 2));
  }
  if (usdEquivalent < 1 && usaPrice >= 5) {
    warnings.push_back("$" + platform::formatFixed(usdEquivalent, 2) + " is low enough to invite storefront arbitrage");
  }
  // The check on usaPrice prevents a division by zero. An equivalent of 1.00 against 9.99 is about
  // 0.10 and is reported as a 90% discount.
  if (usaPrice > 0 && usdEquivalent / usaPrice < 0.15) {
    warnings.push_back(platform::formatFixed((1 - usdEquivalent / usaPrice) * 100, 0) + "% discount off the US price");
  }
  return warnings;
}

}  // namespace cvn::pricing
