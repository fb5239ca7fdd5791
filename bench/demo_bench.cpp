// The demo server's largest answer, the unfiltered price-point list of one in-app purchase (82,858
// price points of 175 territories): serving it, serving and decoding it through the client, beside
// nlohmann's bare parse of the same bytes.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/api/product_records.h"
#include "core/client/endpoint.h"
#include "core/demo/testing/demo_fixture.h"

namespace {

using namespace cvn;

const client::HTTPRequest kRequest{
    "GET", "https://api.appstoreconnect.apple.com/v1/inAppPurchases/6741000201/pricePoints", {}, std::nullopt, 30};

void BM_DemoServePricePoints(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();
  std::size_t bytes = 0;
  for (auto _ : state) {
    client::HTTPResponse answer = demo.server->send(kRequest, {});
    bytes = answer.body.size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DemoServePricePoints)->Unit(benchmark::kMillisecond);

void BM_DemoServeAndDecodePricePoints(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();
  const client::Endpoint endpoint("/v1/inAppPurchases/6741000201/pricePoints");
  for (auto _ : state) {
    auto list = demo.client->list<api::PricePointAttributes>(endpoint, {});
    if (list.data.size() != 82'858) state.SkipWithError("wrong number of price points");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_DemoServeAndDecodePricePoints)->Unit(benchmark::kMillisecond);

// Baseline: parsing the same answer into a bare JSON tree.
void BM_BareParsePricePoints(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();
  const std::string body = demo.server->send(kRequest, {}).body;
  for (auto _ : state) {
    auto json = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BareParsePricePoints)->Unit(benchmark::kMillisecond);

}  // namespace
