// Re-sorting a purchasing-power plan's change table of 175 territories (the store's territories),
// as a click on a column header does, beside the bare sort of the same numbers:
//   PPPTableSortByTerritory  the rows stable-sorted by the displayed territory label ("Germany
//                            (DEU)") with the collation keys the model built once for the plan;
//   PPPTableSortByChange     the rows stable-sorted by the change's percentage;
//   PPPTableSetPlan          showing a new plan: the labels, notes and collation keys built, then
//                            the rows sorted by the current column (once per plan, not per click);
//   StableSortDoubles        baseline: std::stable_sort of 175 bare doubles in the same plan order.
// Each header click alternates ascending and descending, so every sort moves rows. Target: a
// re-sort well within one frame (16 ms). Run:
//   cvn_bench --benchmark_filter='PPPTable|StableSortDoubles'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/pricing/ppp_plan_detail.h"
#include "bench/offscreen_application.h"
#include "core/pricing/ppp_tables.h"

namespace {
using namespace cvn;

constexpr std::size_t kRows = 175;

// 175 changes in plan order (the table's territory order), with percentages from -70 to +30 and a
// few ties, some floored or flagged.
std::vector<pricing::PPP::Change> planChanges() {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> percent(-700, 300);
  std::vector<pricing::PPP::Change> changes;
  for (std::size_t i = 0; i < kRows && i < pricing::tables::kFactors.size(); ++i) {
    pricing::PPP::Change change;
    change.territory = std::string(pricing::tables::kFactors[i].territory);
    change.currency = "EUR";
    change.from = 9.99;
    change.percentChange = percent(random) / 10.0;
    change.to = change.from * (1 + change.percentChange / 100);
    change.usdEquivalent = change.to;
    change.floored = i % 7 == 0;
    if (i % 11 == 0) change.warnings = {"outside the expected band"};
    changes.push_back(std::move(change));
  }
  return changes;
}

void sortByColumn(benchmark::State& state, int column) {
  bench::ensureApplication();
  app::PPPChangeTableModel model;
  model.setChanges(planChanges());
  bool ascending = false;
  for (auto _ : state) {
    model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending = !ascending;
    benchmark::DoNotOptimize(model.changeAt(0).percentChange);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.rowCount()));
}

void PPPTableSortByTerritory(benchmark::State& state) { sortByColumn(state, app::PPPChangeTableModel::territory); }
BENCHMARK(PPPTableSortByTerritory)->Unit(benchmark::kMicrosecond);

void PPPTableSortByChange(benchmark::State& state) { sortByColumn(state, app::PPPChangeTableModel::change); }
BENCHMARK(PPPTableSortByChange)->Unit(benchmark::kMicrosecond);

void PPPTableSetPlan(benchmark::State& state) {
  bench::ensureApplication();
  app::PPPChangeTableModel model;
  const std::vector<pricing::PPP::Change> changes = planChanges();
  for (auto _ : state) {
    model.setChanges(changes);
    benchmark::DoNotOptimize(model.changeAt(0).percentChange);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(changes.size()));
}
BENCHMARK(PPPTableSetPlan)->Unit(benchmark::kMicrosecond);

void StableSortDoubles(benchmark::State& state) {
  std::vector<double> planOrder;
  for (const pricing::PPP::Change& change : planChanges()) planOrder.push_back(change.percentChange);
  bool ascending = false;
  for (auto _ : state) {
    std::vector<double> values = planOrder;
    if (ascending) {
      std::stable_sort(values.begin(), values.end());
    } else {
      std::stable_sort(values.begin(), values.end(), std::greater<>());
    }
    ascending = !ascending;
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(planOrder.size()));
}
BENCHMARK(StableSortDoubles)->Unit(benchmark::kMicrosecond);

}  // namespace
