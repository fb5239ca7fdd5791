// Planning purchasing-power prices for the app price and every product of the demo account's
// largest app (Quillnote, as `cvn ppp-prices` plans it), against the demo server (its price points
// paged 200 at a time, as App Store Connect pages them) behind a fixed latency per request, beside
// the bound that the plan's requests allow. Arguments: cache (0: an empty ladder cache, every
// ladder read and cached; 1: every ladder from the cache), latency in milliseconds (5, 50).
//   PPPPlanDemoApp  the whole planning run: catalog, territories, every item's prices, Apple's
//                   prices, the ladders, the change set;
//   PPPBound        the baseline: (dependency depth + ceil(requests / 20)) round trips at the
//                   latency. Both figures come from the plan's requests (recorded in a first run),
//                   not from when they ran: the depth is the longest chain of lists in which each
//                   needs an answer of the one before (a page its previous page; a group's
//                   subscriptions the group list; an item's prices the list that named it, or its
//                   schedule link; Apple's prices the item's prices; a kind's ladders only the
//                   territory list and the list that named the first item of the kind), and 20
//                   requests share each round trip at best.
// The counter "ratio" of a planning row is its wall time over the bound of the same arguments. Run:
//   cvn_bench --benchmark_filter='PPP(Plan|Bound)' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/api/price_point_id.h"
#include "core/api/url.h"
#include "core/client/demo_mode.h"
#include "core/client/url_parts.h"
#include "core/demo/demo_world.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/ppp_prices.h"
#include "testing/temporary_folder.h"

namespace {

using namespace cvn;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSlots = 20;

// Holds every request for the latency before the demo server answers it, and keeps its URL.
class LatencyTransport final : public client::HTTPTransport {
 public:
  LatencyTransport(std::shared_ptr<client::HTTPTransport> inner, std::chrono::milliseconds latency)
      : inner_(std::move(inner)), latency_(latency) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    std::this_thread::sleep_for(latency_);
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(request.url);
    }
    return inner_->send(request, std::move(stop));
  }

  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    urls_.clear();
  }

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  const std::chrono::milliseconds latency_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
};

// The longest chain of requests of which each needs an answer of the one before (see the top).
std::size_t dependencyDepth(const std::vector<std::string>& urls) {
  struct List {
    std::vector<std::string> route;  // the path's segments after the version
    std::size_t pages = 0;
  };
  std::map<std::string, List> lists;  // by path and query without the cursor
  for (const std::string& text : urls) {
    auto url = api::splitURL(text);
    if (!url) continue;
    std::string key(url->path);
    if (url->query) {
      for (const auto& [name, value] : client::decodeQuery(*url->query).value_or(client::QueryPairs{})) {
        if (name != "cursor") key += "&" + name + "=" + value;
      }
    }
    List& list = lists[key];
    if (list.route.empty()) {
      std::string_view path = url->path;
      std::vector<std::string> segments;
      while (!path.empty()) {
        path.remove_prefix(1);
        const std::size_t slash = path.find('/');
        segments.emplace_back(client::percentDecode(path.substr(0, slash)).value_or(""));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
      }
      list.route.assign(segments.begin() + (segments.empty() ? 0 : 1), segments.end());
    }
    ++list.pages;
  }

  std::map<std::string, std::size_t> ends;  // by key: the round trip of the list's last page
  std::function<std::size_t(const std::string&)> end;
  // The latest end of the lists whose route `match` accepts (0 when none).
  auto latest = [&](const std::function<bool(const std::vector<std::string>&)>& match) {
    std::size_t result = 0;
    for (const auto& [key, list] : lists) {
      if (match(list.route)) result = std::max(result, end(key));
    }
    return result;
  };
  auto is = [](const std::vector<std::string>& route, std::initializer_list<const char*> pattern) {
    if (route.size() != pattern.size()) return false;
    std::size_t i = 0;
    for (const char* piece : pattern) {
      if (std::string_view(piece) != "*" && route[i] != piece) return false;
      ++i;
    }
    return true;
  };
  end = [&](const std::string& key) -> std::size_t {
    if (auto known = ends.find(key); known != ends.end()) return known->second;
    const List& list = lists.at(key);
    const std::vector<std::string>& r = list.route;
    std::size_t after = 0;  // the round trip whose answer the first page needs
    auto subscriptionLists = [&](const auto& route) { return is(route, {"subscriptionGroups", "*", "subscriptions"}); };
    auto iapList = [&](const auto& route) { return is(route, {"apps", "*", "inAppPurchasesV2"}); };
    auto territories = [&](const auto& route) { return is(route, {"territories"}); };
    auto pricesOf = [&](const std::string& item) {
      return latest([&](const auto& route) {
        return is(route, {"subscriptions", item.c_str(), "prices"}) ||
               is(route, {"inAppPurchasePriceSchedules", item.c_str(), "*"}) ||
               is(route, {"appPriceSchedules", item.c_str(), "*"});
      });
    };
    if (is(r, {"subscriptionGroups", "*", "subscriptions"})) {
      after = latest([&](const auto& route) { return is(route, {"apps", "*", "subscriptionGroups"}); });
    } else if (is(r, {"subscriptions", "*", "prices"})) {
      after = latest(subscriptionLists);
    } else if (is(r, {"inAppPurchases", "*", "relationships", "iapPriceSchedule"})) {
      after = latest(iapList);
    } else if (is(r, {"inAppPurchasePriceSchedules", "*", "*"})) {
      after = latest([&](const auto& route) { return is(route, {"inAppPurchases", "*", "relationships", "iapPriceSchedule"}); });
    } else if (is(r, {"appPriceSchedules", "*", "*"})) {
      after = latest([&](const auto& route) { return is(route, {"apps", "*", "appPriceSchedule"}); });
    } else if (r.size() == 3 && r[2] == "equalizations") {
      auto point = api::PricePointID::parse(r[1]);
      after = point ? pricesOf(point->product) : 0;
    } else if (is(r, {"subscriptions", "*", "pricePoints"})) {
      after = std::max(latest(territories), latest(subscriptionLists));
    } else if (is(r, {"inAppPurchases", "*", "pricePoints"})) {
      after = std::max(latest(territories), latest(iapList));
    } else if (is(r, {"apps", "*", "appPricePoints"})) {
      after = latest(territories);
    }
    const std::size_t last = after + list.pages;
    ends.emplace(key, last);
    return last;
  };
  std::size_t depth = 0;
  for (const auto& entry : lists) depth = std::max(depth, end(entry.first));
  return depth;
}

// The demo app with the most products.
const demo::DemoWorld::App& largestApp() {
  const auto& apps = demo::DemoWorld::apps();
  return *std::max_element(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
    return a.iaps.size() + a.subscriptions.size() < b.iaps.size() + b.subscriptions.size();
  });
}

struct Run {
  explicit Run(std::chrono::milliseconds latency)
      : transport(std::make_shared<LatencyTransport>(demo.server, latency)) {
    rates.ppp = pricing::PPPTable::factors();
    rates.fx = {{"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 150}, {"INR", 84},    {"BRL", 5}, {"TRY", 34},
                {"MXN", 18},   {"CHF", 0.88}, {"CNY", 7.2}, {"IDR", 16000}, {"PLN", 4}, {"ZAR", 18.5}};
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<LatencyTransport> transport;
  client::ASCClient client{demo::demoAccount().credentials, transport, client::RetryPolicy::immediate(),
                           [] { return demo::testing::fixedNow; }};
  pricing::PPP::MarketData rates;
  cvn::testing::TemporaryFolder folder;

  std::filesystem::path ladderFolder() const { return folder.path() / "ladders"; }

  // One planning run as `cvn ppp-prices` makes it; returns the number of change items.
  std::size_t plan() {
    const pricing::PriceLadders ladders{ladderFolder()};
    pricing::PPP::PricesPlan planned = pricing::PPP::planApp(client, client::DemoMode::keyID, largestApp().id, true,
                                                             {}, rates, ladders, demo::testing::fixedNow, {});
    return planned.changeSet.items.size();
  }
};

struct Shape {
  std::size_t requests = 0;
  std::size_t depth = 0;
  std::size_t roundTrips() const { return depth + (requests + kSlots - 1) / kSlots; }
};

// The requests of one run with an empty (warm false) or full ladder cache, at `latency`.
Shape shapeOfOneRun(bool warm, std::chrono::milliseconds latency) {
  static std::mutex mutex;
  static std::map<std::pair<bool, long>, Shape> shapes;
  std::lock_guard lock(mutex);
  auto key = std::pair{warm, static_cast<long>(latency.count())};
  if (auto it = shapes.find(key); it != shapes.end()) return it->second;
  Run run(latency);
  if (warm) run.plan();
  run.transport->clear();
  run.plan();
  const std::vector<std::string> urls = run.transport->urls();
  Shape shape{urls.size(), dependencyDepth(urls)};
  shapes.emplace(key, shape);
  return shape;
}

void BM_PPPPlanDemoApp(benchmark::State& state) {
  const bool warm = state.range(0) == 1;
  const std::chrono::milliseconds latency{state.range(1)};
  const Shape shape = shapeOfOneRun(warm, latency);
  Run run(latency);
  if (warm) run.plan();
  std::size_t items = 0;
  std::size_t requests = 0;
  std::chrono::duration<double> wall{0};
  for (auto _ : state) {
    if (!warm) std::filesystem::remove_all(run.ladderFolder());
    run.transport->clear();
    const Clock::time_point start = Clock::now();
    items = run.plan();
    wall += Clock::now() - start;
    requests = run.transport->urls().size();
  }
  state.SetLabel(largestApp().name);
  const double bound = static_cast<double>(shape.roundTrips()) * std::chrono::duration<double>(latency).count();
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["depth"] = static_cast<double>(shape.depth);
  state.counters["round_trips"] = static_cast<double>(shape.roundTrips());
  state.counters["change_items"] = static_cast<double>(items);
  state.counters["ratio"] = wall.count() / static_cast<double>(state.iterations()) / bound;
}
BENCHMARK(BM_PPPPlanDemoApp)
    ->ArgsProduct({{0, 1}, {5, 50}})
    ->ArgNames({"warm", "ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PPPBound(benchmark::State& state) {
  const std::chrono::milliseconds latency{state.range(1)};
  const Shape shape = shapeOfOneRun(state.range(0) == 1, latency);
  for (auto _ : state) {
    for (std::size_t i = 0; i < shape.roundTrips(); ++i) std::this_thread::sleep_for(latency);
  }
  state.counters["requests"] = static_cast<double>(shape.requests);
  state.counters["depth"] = static_cast<double>(shape.depth);
  state.counters["round_trips"] = static_cast<double>(shape.roundTrips());
}
BENCHMARK(BM_PPPBound)->ArgsProduct({{0, 1}, {5, 50}})->ArgNames({"warm", "ms"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
