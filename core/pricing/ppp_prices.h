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

namespace cvn::pricing::PPP {

inline constexpr std::string_view kCommand = "ppp-prices";

struct MarketData {
  std::map<std::string, double> ppp{};              // territory -> purchasing-power factor
  std::map<std::string, double> fx{};               // currency -> units per US dollar
  std::map<std::string, std::string> currencies{};  // territory -> store currency
  std::optional<std::string> fxUpdated{};           // the rate source's update time, as given

  PPPMath math() const { return PPPMath{ppp, fx}; }
};

// The factors of PPPTable, the rates of ExchangeRates::load (the service asked through
// `rateTransport`, never through the App Store Connect client) and the territories' currencies.
MarketData loadMarketData(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                          client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop);

struct PricesPlan {
  std::vector<ItemPlan> plans{};   // one per item, in the order given
  changes::ChangeSet changeSet{};  // command "ppp-prices", no platform; may hold no items
  // The number of territory price changes over all plans.
  std::size_t changeCount() const;
};

// Called before each item is planned, with its position (from 0) and the number of items.
using Progress = std::function<void(const PricedItem& item, std::size_t index, std::size_t count)>;

// Plans `items` (PricedItem::list of the app) one after another for the UTC day of `now`.
PricesPlan planPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      const std::vector<PricedItem>& items, const Options& options, const MarketData& market,
                      const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                      const Progress& progress = {});

}  // namespace cvn::pricing::PPP
