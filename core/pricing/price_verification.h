#pragma once
// SubscriptionPricing::verifyPrices: reads back the prices live (or already scheduled) for every
// subscription and in-app purchase of an app and tests them in eight sample markets against the
// purchasing-power rules: a market below the maximum price level should sit near its
// purchasing-power price and must have a price; a market at or above it should keep Apple's price,
// neither discounted nor changed by a scheduled price. Writes nothing. verify() is pure;
// verifyPrices and verifyApp throw the client's api::ASCError unchanged (and
// platform::CancellationError); verifyApp also the exchange-rate errors.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_fields.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_kind.h"
#include "core/pricing/priced_item.h"
#include "core/pricing/pricing_settings.h"

namespace cvn::pricing::SubscriptionPricing {

// The markets checked, in the order of the findings.
inline constexpr std::array<std::string_view, 8> sampleTerritories{"IND", "TUR", "BRA", "NGA",
                                                                   "JPN", "ITA", "GBR", "DEU"};

// The result of one item. JSON (api::encode): {"kind", "product_id", "usa_price" (when present),
// "scheduled" (when present), "issues"}.
struct VerifyRow {
  PriceKind kind = PriceKind::subscription;  // subscription or iap
  std::string productID{};
  std::optional<double> usaPrice{};        // absent without a US price above zero
  std::optional<std::int64_t> scheduled{};  // subscriptions: rows (not preserved) starting after today
  std::vector<std::string> issues{};       // in the order of the sample markets; empty: passed

  static constexpr auto fields =
      api::fields(api::field("kind", &VerifyRow::kind), api::field("product_id", &VerifyRow::productID),
                  api::field("usa_price", &VerifyRow::usaPrice), api::field("scheduled", &VerifyRow::scheduled),
                  api::field("issues", &VerifyRow::issues));
  friend bool operator==(const VerifyRow&, const VerifyRow&) = default;
};

// The findings of one item: `prices` by territory in the store currency, `scheduled` the
// territories whose price is a scheduled one, `usaPrice` above zero; levels from the market's
// factors, rates and store currencies (its update time is not used). "IND 0.95>0.40" (a market
// below `maxLevel` far above its expected level), "NGA missing", "GBR rich-but-changed",
// "DEU rich-but-discounted 0.61". Markets the tables cannot place are left out.
std::vector<std::string> verify(const std::map<std::string, double>& prices, const std::set<std::string>& scheduled,
                                const PPP::MarketData& market, double usaPrice, double floor, double maxLevel);

// One row per subscription and in-app purchase of `items` (PricedItem::list with subscriptions), in
// that order, on the UTC day of `now`; the app's own price is not verified.
std::vector<VerifyRow> verifyPrices(const std::vector<PricedItem>& items, const PPP::MarketData& market,
                                    client::ASCClient& client, double floor, double maxLevel,
                                    std::chrono::system_clock::time_point now, std::stop_token stop);

// The verification run of the pricing tools, the screen's and `cvn verify-prices`'s: the market
// data (PPP::loadMarketData, the rates through `rateTransport`), the app's priced items
// (PricedItem::list, subscriptions included), then verifyPrices with the settings' floor and
// maximum level.
std::vector<VerifyRow> verifyApp(client::ASCClient& client, std::string_view appID, const PricingSettings& settings,
                                 const platform::Environment& environment, client::HTTPTransport& rateTransport,
                                 std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::pricing::SubscriptionPricing
