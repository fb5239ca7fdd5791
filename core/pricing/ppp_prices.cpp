#include "core/pricing/ppp_prices.h"

#include <utility>

#include "core/api/utc_day.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/territories.h"

namespace cvn::pricing::PPP {

MarketData loadMarketData(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                          client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop) {
  ExchangeRates::Snapshot rates = ExchangeRates::load(environment, rateTransport, now, stop);
  MarketData market;
  market.ppp = PPPTable::factors();
  market.fx = std::move(rates.rates);
  market.fxUpdated = std::move(rates.updated);
  market.currencies = Territories::list(client, std::move(stop));
  return market;
}

std::size_t PricesPlan::changeCount() const {
  std::size_t count = 0;
  for (const ItemPlan& plan : plans) count += plan.changes.size();
  return count;
}

PricesPlan planPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      const std::vector<PricedItem>& items, const Options& options, const MarketData& market,
                      const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                      const Progress& progress) {
  const PPPMath math = market.math();
  const std::string today = api::UTCDay::string(now);
  PricesPlan result;
  std::vector<changes::ChangeItem> changeItems;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (progress) progress(items[i], i, items.size());
    PlannedItem planned = planItem(items[i], options, math, market.currencies, ladders, client, today, now, stop);
    for (changes::ChangeItem& item : PPP::changeItems(planned.plan, planned.state, appID, now)) {
      changeItems.push_back(std::move(item));
    }
    result.plans.push_back(std::move(planned.plan));
  }
  result.changeSet = changes::ChangeSet::create({.command = std::string(kCommand),
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .platform = "",
                                                 .items = std::move(changeItems),
                                                 .now = now});
  return result;
}

}  // namespace cvn::pricing::PPP
