// Planning purchasing-power prices for the app price and every product of the demo account's
// largest app, against the demo server behind a fixed latency per request, beside the bound that
// the reads on the critical path allow:
//   PPPPlanDemoApp       the whole planning run (catalog, territories, every item's prices, Apple's
//                        prices, the ladders, the change set); argument 0: an empty ladder cache,
//                        every ladder read (20 at a time) and cached; 1: every ladder from the cache;
//   PPPCriticalPathBound one pause of the latency per read on the longest chain of reads that must
//                        follow one another in that run (measured in a first run: the most reads
//                        of which each began after the one before it ended), the least any planner
//                        making these reads can take.
// The counter "ratio" of a planning row is its wall time over the bound of the same argument. Run:
//   cvn_bench --benchmark_filter='PPP' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/client/demo_mode.h"
#include "core/demo/demo_world.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/territories.h"
#include "core/products/product_catalog.h"
#include "testing/temporary_folder.h"

namespace {

using namespace cvn;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLatency{5};

// Holds every request for `kLatency` before the demo server answers it, and keeps when each ran.
class LatencyTransport final : public client::HTTPTransport {
 public:
  explicit LatencyTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kLatency);
    client::HTTPResponse response = inner_->send(request, std::move(stop));
    std::lock_guard lock(mutex_);
    spans_.emplace_back(start, Clock::now());
    return response;
  }

  // The most requests of which each began after the one before it ended (earliest end first).
  std::size_t longestChain() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans = spans_;
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::size_t chain = 0;
    Clock::time_point last = Clock::time_point::min();
    for (const auto& [start, end] : spans) {
      if (start >= last) {
        ++chain;
        last = end;
      }
    }
    return chain;
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return spans_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    spans_.clear();
  }

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  mutable std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans_;
};

// The demo app with the most products.
const demo::DemoWorld::App& largestApp() {
  const auto& apps = demo::DemoWorld::apps();
  return *std::max_element(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
    return a.iaps.size() + a.subscriptions.size() < b.iaps.size() + b.subscriptions.size();
  });
}

struct Run {
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<LatencyTransport> transport = std::make_shared<LatencyTransport>(demo.server);
  client::ASCClient client{demo::demoAccount().credentials, transport, client::RetryPolicy::immediate(),
                           [] { return demo::testing::fixedNow; }};
  pricing::PPP::MarketData market;

  Run() {
    market.ppp = pricing::PPPTable::factors();
    market.fx = {{"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 150}, {"INR", 84},    {"BRL", 5}, {"TRY", 34},
                 {"MXN", 18},   {"CHF", 0.88}, {"CNY", 7.2}, {"IDR", 16000}, {"PLN", 4}, {"ZAR", 18.5}};
  }

  cvn::testing::TemporaryFolder folder;

  // One planning run, with an empty ladder cache unless `warm`; returns the number of change items.
  std::size_t plan(bool warm) {
    const std::filesystem::path directory = folder.path() / "ladders";
    if (!warm) std::filesystem::remove_all(directory);
    const pricing::PriceLadders ladders{directory};
    const std::string appID = largestApp().id;
    market.currencies = pricing::Territories::list(client, {});
    products::ProductCatalog catalog = products::ProductCatalog::load(appID, client, {});
    std::vector<pricing::PricedItem> items =
        pricing::PricedItem::list(appID, true, catalog.iaps, catalog.allSubscriptions());
    pricing::PPP::PricesPlan planned = pricing::PPP::planPrices(client, client::DemoMode::keyID, appID, items, {},
                                                                market, ladders, demo::testing::fixedNow, {});
    return planned.changeSet.items.size();
  }
};

// The longest chain of reads of a run with a cold (0) or warm (1) ladder cache.
std::size_t chainOfOneRun(bool warm) {
  static const std::array<std::size_t, 2> chains = [] {
    std::array<std::size_t, 2> result{};
    for (bool cached : {false, true}) {
      Run run;
      if (cached) run.plan(false);
      run.transport->clear();
      run.plan(cached);
      result[cached ? 1 : 0] = run.transport->longestChain();
    }
    return result;
  }();
  return chains[warm ? 1 : 0];
}

void BM_PPPPlanDemoApp(benchmark::State& state) {
  const bool warm = state.range(0) == 1;
  Run run;
  if (warm) run.plan(false);
  const std::size_t chain = chainOfOneRun(warm);
  std::size_t items = 0;
  std::chrono::duration<double> wall{0};
  for (auto _ : state) {
    run.transport->clear();
    const Clock::time_point start = Clock::now();
    items = run.plan(warm);
    wall += Clock::now() - start;
  }
  state.SetLabel(largestApp().name);
  const double bound = static_cast<double>(chain) * std::chrono::duration<double>(kLatency).count();
  state.counters["requests"] = static_cast<double>(run.transport->requests());
  state.counters["chain"] = static_cast<double>(chain);
  state.counters["change_items"] = static_cast<double>(items);
  state.counters["ratio"] = wall.count() / static_cast<double>(state.iterations()) / bound;
}
BENCHMARK(BM_PPPPlanDemoApp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PPPCriticalPathBound(benchmark::State& state) {
  const std::size_t chain = chainOfOneRun(state.range(0) == 1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < chain; ++i) std::this_thread::sleep_for(kLatency);
  }
  state.counters["chain"] = static_cast<double>(chain);
}
BENCHMARK(BM_PPPCriticalPathBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
