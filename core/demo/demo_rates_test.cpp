// The demo's shipped exchange rates: a rate file with a rate for every currency that the demo's
// territories are priced in or have their purchasing power counted in.

#include <gtest/gtest.h>

#include "core/demo/demo_prices.h"
#include "core/platform/files.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/ppp_math.h"

namespace cvn::demo {
namespace {

TEST(DemoRatesTest, CoverEveryCurrencyOfTheDemoTerritories) {
  const pricing::ExchangeRates::Snapshot snapshot =
      pricing::ExchangeRates::parse(platform::readRegularFile(CVN_DEMO_RATES_FILE));
  const pricing::PPPMath math{pricing::PPPTable::factors(), snapshot.rates};
  std::vector<std::string> without;
  for (const auto& [code, territory] : DemoPrices::tables().territories) {
    auto override = pricing::PPPMath::currencyOverrides().find(code);
    for (const std::string& currency : {territory.currency, override == pricing::PPPMath::currencyOverrides().end()
                                                                ? territory.currency
                                                                : override->second}) {
      if (!math.rate(currency)) without.push_back(code + " " + currency);
    }
  }
  EXPECT_TRUE(without.empty()) << ::testing::PrintToString(without);
  // Every territory has a usable price level but those the purchasing-power tables leave without
  // one (no factor, or a factor that no exchange rate brings between 0.05 and 2).
  std::vector<std::string> withoutLevel;
  for (const auto& [code, territory] : DemoPrices::tables().territories) {
    if (!math.level(code, territory.currency)) withoutLevel.push_back(code);
  }
  EXPECT_EQ(withoutLevel, (std::vector<std::string>{"AIA", "LBR", "MSR", "VEN", "VGB", "YEM", "ZWE"}));
}

}  // namespace
}  // namespace cvn::demo
