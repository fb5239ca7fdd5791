/*
 * Compares each item's prices, as a share of its US price, with the purchasing-power level of the
 * sample markets. verifyApp loads the market data and the items, verifyPrices reduces each item's
 * rows to one price per territory, and verify judges those prices without any reads. Subscriptions
 * take a path of their own because their future rows replace the live prices, while in-app
 * purchases are judged on the prices in force. The day is computed once per run, so all items are
 * read against the same date.
 */
#include "core/pricing/price_verification.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/api/utc_day.h"
#include "core/platform/numbers.h"
#include "core/pricing/ppp_math.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_state.h"
#include "core/pricing/price_text.h"

namespace cvn::pricing::SubscriptionPricing {

namespace {

// A market below the maximum level passes up to this multiple of its expected level, plus the
// margin.
constexpr double kAllowedExcess = 1.35;
constexpr double kMargin = 0.05;
// A rich market below this share of its level is discounted.
constexpr double kDiscounted = 0.75;

// A subscription's prices: those in force today, then its future rows (a later one of a territory
// wins), which also mark the territory scheduled. Preserved rows are left out.
struct SubscriptionPrices {
  std::map<std::string, double> prices;
  // Holds only territories with a readable future price.
  std::set<std::string> scheduled;
  // Counts rows, not territories, and includes rows with an unreadable price, so it can exceed the
  // size of `scheduled`.
  std::int64_t futureRows = 0;
};

// Works in two passes, live prices first, so that future rows can overwrite them.
SubscriptionPrices subscriptionPrices(const std::string& id, client::ASCClient& client, std::string_view today,
                                      std::stop_token stop) {
  std::vector<PriceReader::Row> rows = PriceReader::subscriptionPrices(id, client, std::move(stop));
  // Must come before both passes; otherwise preserved rows could set a price or be counted as
  // future.
  std::erase_if(rows, [](const PriceReader::Row& row) { return row.preserved; });
  SubscriptionPrices result;
  for (const auto& [territory, current] : PriceState::pricesInForce(rows, today)) {
    result.prices[territory] = current.price;
  }
  for (const PriceReader::Row& row : rows) {
    // yyyy-MM-dd texts sort by date, so comparing text is enough. A row without a start reads as
    // empty and is never future, and one starting today is already live.
    if (!(row.startDate.value_or("") > today)) continue;
    ++result.futureRows;
    std::optional<double> price = row.price ? readPrice(*row.price) : std::nullopt;
    if (!price) continue;
    // The last such row in list order stays.
    result.prices[row.territory] = *price;
    result.scheduled.insert(row.territory);
  }
  return result;
}

}  // namespace

std::vector<std::string> verify(const std::map<std::string, double>& prices, const std::set<std::string>& scheduled,
                                const PPP::MarketData& market, double usaPrice, double floor, double maxLevel) {
  // Keeps the division below away from zero.
  const double usa = std::max(0.01, usaPrice);
  const PPPMath math = market.math();
  std::vector<std::string> issues;
  for (std::string_view code : sampleTerritories) {
    const std::string territory(code);
    auto currency = market.currencies.find(territory);
    if (currency == market.currencies.end()) continue;
    // No factor, no rate of the purchasing-power currency, or a level outside 0.05 to 2.
    const std::optional<double> level = math.level(territory, currency->second);
    if (!level) continue;
    // Converts the store currency to dollars; a currency without a rate counts one to one.
    const double rate = math.rate(currency->second).value_or(1);
    auto price = prices.find(territory);
    // For example, 40 rupees at a rate of 80 against a US price of 1 give 40 / 80 / 1 = 0.5.
    const std::optional<double> ratio =
        price == prices.end() ? std::nullopt : std::optional<double>(price->second / rate / usa);

    // A level exactly at the maximum counts as rich.
    if (*level < maxLevel) {
      if (!ratio) {
        issues.push_back(territory + " missing");
        continue;
      }
      // The floor lifts very low levels: 0.1 with a floor of 0.25 is judged as 0.25, which allows
      // up to 0.3875. Only prices above the limit are reported, not low ones.
      const double expected = std::max(*level, floor);
      if (*ratio > expected * kAllowedExcess + kMargin) {
        // The text shows the expected level, not the limit that was exceeded.
        issues.push_back(territory + " " + platform::formatFixed(*ratio, 2) + ">" + platform::formatFixed(expected, 2));
      }
      continue;
    }
    // Independent of the next check, so one market can yield both findings. A rich market without
    // a price yields no discount finding.
    if (scheduled.contains(territory)) issues.push_back(territory + " rich-but-changed");
    if (ratio && *ratio < *level * kDiscounted) {
      issues.push_back(territory + " rich-but-discounted " + platform::formatFixed(*ratio, 2));
    }
  }
  return issues;
}

std::vector<VerifyRow> verifyPrices(const std::vector<PricedItem>& items, const PPP::MarketData& market,
                                    client::ASCClient& client, double floor, double maxLevel,
                                    std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string today = api::UTCDay::string(now);
  std::vector<VerifyRow> rows;
  for (const PricedItem& item : items) {
    if (item.kind == PriceKind::app) continue;
    VerifyRow row{item.kind, item.productID, std::nullopt, std::nullopt, {}};
    std::map<std::string, double> prices;
    std::set<std::string> scheduled;
    if (item.kind == PriceKind::subscription) {
      SubscriptionPrices read = subscriptionPrices(item.id, client, today, stop);
      prices = std::move(read.prices);
      scheduled = std::move(read.scheduled);
      // Set even when it is 0, which sets a subscription apart from an in-app purchase, where it
      // stays absent.
      row.scheduled = read.futureRows;
    } else {
      // The loop binds to a data member of the returned state, which keeps the whole temporary
      // alive until the loop ends.
      for (const auto& [territory, current] : PriceState::load(item, client, today, stop).current) {
        prices[territory] = current.price;
      }
    }
    // For a subscription this may already be the scheduled US price, and the other markets are
    // then measured against it.
    auto usa = prices.find("USA");
    if (usa != prices.end() && usa->second > 0) {
      row.usaPrice = usa->second;
      row.issues = verify(prices, scheduled, market, usa->second, floor, maxLevel);
    } else {
      // Without a US price there is no ratio to form, so this is the only finding and verify is
      // not called.
      row.issues = {"no USA price"};
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<VerifyRow> verifyApp(client::ASCClient& client, std::string_view appID, const PricingSettings& settings,
                                 const platform::Environment& environment, client::HTTPTransport& rateTransport,
                                 std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Loaded before the items, so a failure here ends the run before any price is read.
  const PPP::MarketData market = PPP::loadMarketData(environment, rateTransport, client, now, stop);
  const std::vector<PricedItem> items = PricedItem::list(appID, true, client, stop);
  return verifyPrices(items, market, client, settings.floor, settings.maxLevel, now, std::move(stop));
}

}  // namespace cvn::pricing::SubscriptionPricing
