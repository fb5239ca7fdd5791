// Reading a subscription's price list into price rows, in rows that run side by side in one run:
//   PriceListTypedDecode  ASCClient::list of the price resources with typed decoding only: the
//                         least any reader of the list pays, the baseline;
//   PriceRows             PriceReader::subscriptionPrices over the same answer: the decoding plus
//                         building one row per resource with its point and territory looked up
//                         among the included resources;
//   CurrentPrices         the price in force and the next price of every territory from the rows.
// The argument is the number of price rows, four per territory; the answer is one page (the
// client's paging is measured in client_bench). Run:
//   cvn_bench --benchmark_filter='Price' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/pricing/price_reader.h"
#include "core/pricing/testing/scripted_prices.h"

namespace {

using cvn::pricing::PriceReader::Row;
using cvn::pricing::testing::PriceRow;

struct Fixture : cvn::pricing::testing::ScriptedPrices {
  explicit Fixture(int rows) {
    std::vector<PriceRow> answer;
    for (int i = 0; i < rows; ++i) {
      const std::string territory = fmt::format("T{:03}", i / 4);
      const std::string start = fmt::format("20{:02}-01-01", 20 + i % 4);
      answer.push_back(PriceRow{fmt::format("r{}", i), territory, fmt::format("{}.99", i % 50), start});
    }
    serveSubscriptionPrices("sub1", answer);
  }
};

void BM_PriceListTypedDecode(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto document = fixture.client->list<cvn::api::SubscriptionPriceAttributes>(
        cvn::pricing::testing::subscriptionPricesEndpoint("sub1"), {});
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_PriceListTypedDecode)->Arg(700)->Arg(2800)->Unit(benchmark::kMicrosecond);

void BM_PriceRows(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<Row> rows = cvn::pricing::PriceReader::subscriptionPrices("sub1", *fixture.client, {});
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PriceRows)->Arg(700)->Arg(2800)->Unit(benchmark::kMicrosecond);

void BM_CurrentPrices(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  std::vector<Row> rows = cvn::pricing::PriceReader::subscriptionPrices("sub1", *fixture.client, {});
  for (auto _ : state) {
    auto prices = cvn::pricing::PriceReader::currentPrices(rows, "2022-06-01", false);
    benchmark::DoNotOptimize(prices);
  }
}
BENCHMARK(BM_CurrentPrices)->Arg(700)->Arg(2800)->Unit(benchmark::kMicrosecond);

}  // namespace
