#pragma once
// The "ppp-prices" planning run that the pricing screen and `cvn ppp-prices` share: the market data
// (the built-in purchasing-power factors, the day's exchange rates, the store currency of every
// territory), then every priced item planned in turn and the change items of each plan that needs
// a write gathered into one change set. Free functions without state. Throw the client's
// api::ASCError, the exchange-rate errors and the refusals of PPP::changeItems (and
// platform::CancellationError); an item that cannot be planned is no failure: its plan carries
// `error` and adds no items.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/pricing/ppp.h"
#include "core/pricing/pricing_settings.h"

namespace cvn::pricing::PPP {

inline constexpr std::string_view kCommand = "ppp-prices";

struct MarketData {
  std::map<std::string, double> ppp{};              // territory -> purchasing-power factor
  std::map<std::string, double> fx{};               // currency -> units per US dollar
  std::map<std::string, std::string> currencies{};  // territory -> store currency
  std::optional<std::string> fxUpdated{};           // the rate source's update time, as given

  PPPMath math() const { return PPPMath{ppp, fx}; }
};

// The factors of PPPTable and the rates of ExchangeRates::load (the service asked through
// `rateTransport`, never through the App Store Connect client); no currencies.
MarketData loadRates(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                     std::chrono::system_clock::time_point now, std::stop_token stop);

// loadRates and the territories' currencies.
MarketData loadMarketData(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                          client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop);

struct PricesPlan {
  std::vector<ItemPlan> plans{};          // one per item, in the order given
  changes::ChangeSet changeSet{};         // command "ppp-prices", no platform; may hold no items
  std::optional<std::string> fxUpdated{};  // the update time of the rates planned with, as given
  // The number of territory price changes over all plans.
  std::size_t changeCount() const;
};

// The line that closes a run whose plans hold no change item: "Every price already matches the
// plan." when every item was planned, else "No price changes were planned; 2 items could not be
// planned." ("1 item"). The price of a free app, which has nothing to reprice, is planned.
std::string nothingPlannedLine(const std::vector<ItemPlan>& plans);

// Called as each item's plan is made, in item order, with its position (from 0) and the number of
// items; from the run's worker threads, one call at a time.
using Progress = std::function<void(const PricedItem& item, std::size_t index, std::size_t count)>;

// The reads of a planning run are scheduled by dependency on one queue of 20 slots: each starts as
// soon as its inputs exist and a slot is free, items are planned side by side (manual and automatic
// prices read together), and the ladders of a kind are held in memory for the run, from the kind's
// cache file or read once for every item of the kind, as soon as one of them has prices to plan
// from, always at the price points of the kind's first item in the catalog (so a run's requests do
// not depend on which answer comes first). The plans are those of planning the items one after
// another.

// The whole run for the UTC day of `now`: the app's catalog (its in-app purchases, and its
// subscription groups with their subscriptions when `includeSubscriptions`), the territories'
// currencies from "/v1/territories" (`rates.currencies` are not used), each item's prices and
// Apple's prices, and the ladders. The plans in PricedItem::list order.
PricesPlan planApp(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                   bool includeSubscriptions, const Options& options, const MarketData& rates,
                   const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                   const Progress& progress = {});

// The planning run of the pricing tools, the screen's and `cvn ppp-prices`'s: the day's rates
// (loadRates through `rateTransport`), then planApp with the settings' floor, maximum level and
// choice of subscriptions, the ladders from `ladders`.
PricesPlan planAppPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                         const PricingSettings& settings, const platform::Environment& environment,
                         client::HTTPTransport& rateTransport, const PriceLadders& ladders,
                         std::chrono::system_clock::time_point now, std::stop_token stop,
                         const Progress& progress = {});

// Plans `items` (PricedItem::list of the app) with the currencies of `market`.
PricesPlan planPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      const std::vector<PricedItem>& items, const Options& options, const MarketData& market,
                      const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                      const Progress& progress = {});

}  // namespace cvn::pricing::PPP
