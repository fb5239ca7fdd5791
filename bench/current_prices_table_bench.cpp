// The current prices table of the pricing section with 175 territories (the store's territories),
// beside the purchasing-power change table's sorts and the bare StableSortDoubles baseline
// (bench/ppp_table_bench.cpp) of the same program:
//   CurrentPricesSortBy/<column>  a click on a column header: the rows stable-sorted by that
//                                 column (0 territory label, 1 currency, 2 price number, 3 kind,
//                                 4 scheduled), alternating ascending and descending;
//   CurrentPricesSwitchItem       picking another item: its labels, cells and collation keys built,
//                                 then the rows sorted by the current column (territory label).
// Target: each well within one frame (16 ms). Run:
//   cvn_bench --benchmark_filter='CurrentPrices|StableSortDoubles'

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/pricing/current_prices_view.h"
#include "bench/offscreen_application.h"
#include "core/pricing/ppp_tables.h"

namespace {
using namespace cvn;

constexpr std::size_t kRows = 175;

// 175 territories in report order (by code) with prices in several currencies, a few unpriced,
// manual and automatic prices, and some scheduled changes.
std::vector<pricing::TerritoryPrice> reportPrices(unsigned seed) {
  static const char* const currencies[] = {"EUR", "USD", "GBP", "JPY", "INR", "BRL", "CHF"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> cents(99, 99'999);
  std::vector<pricing::TerritoryPrice> prices;
  for (std::size_t i = 0; i < kRows && i < pricing::tables::kFactors.size(); ++i) {
    pricing::TerritoryPrice price;
    price.territory = std::string(pricing::tables::kFactors[i].territory);
    price.currency = currencies[i % 7];
    if (i % 13 != 0) price.price = std::to_string(cents(random) / 100) + "." + std::to_string(10 + cents(random) % 90);
    if (i % 5 != 0) price.manual = i % 3 == 0;
    if (i % 9 == 0) price.upcoming = pricing::TerritoryPrice::Upcoming{std::string("4.99"), "2026-12-18"};
    prices.push_back(std::move(price));
  }
  return prices;
}

void CurrentPricesSortBy(benchmark::State& state) {
  bench::ensureApplication();
  app::CurrentPricesTableModel model;
  model.setPrices(reportPrices(42));
  const int column = static_cast<int>(state.range(0));
  bool ascending = false;
  for (auto _ : state) {
    model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending = !ascending;
    benchmark::DoNotOptimize(model.priceAt(0).territory.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.rowCount()));
}
BENCHMARK(CurrentPricesSortBy)->DenseRange(0, app::CurrentPricesTableModel::kColumns - 1)->Unit(benchmark::kMicrosecond);

void CurrentPricesSwitchItem(benchmark::State& state) {
  bench::ensureApplication();
  app::CurrentPricesTableModel model;
  const std::vector<pricing::TerritoryPrice> items[] = {reportPrices(1), reportPrices(2)};
  std::size_t shown = 0;
  for (auto _ : state) {
    shown = 1 - shown;
    model.setPrices(items[shown]);
    benchmark::DoNotOptimize(model.priceAt(0).territory.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
}
BENCHMARK(CurrentPricesSwitchItem)->Unit(benchmark::kMicrosecond);

}  // namespace
