// The demo server's largest answer, the unfiltered price-point list of one in-app purchase (82,858
// price points of 175 territories): serving it, serving and decoding it through the client, beside
// a bare parse of the same bytes into a JSON tree.

#include <string>

#include <benchmark/benchmark.h>

#include "core/api/json_value.h"
#include "core/api/product_records.h"
#include "core/client/endpoint.h"
#include "core/demo/demo_sales.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/sales/sales_reports.h"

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
    auto json = api::JSONValue::parse(body);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BareParsePricePoints)->Unit(benchmark::kMillisecond);


// The demo's sales reports, generated on every request: one day, and one month of 31 days (what
// the monthly downloads ranking asks for), beside the gzip compression of that month's text alone.
client::HTTPRequest salesReportRequest(const std::string& frequency, const std::string& date) {
  return client::HTTPRequest{"GET",
                             "https://api.appstoreconnect.apple.com/v1/salesReports?filter%5Bfrequency%5D=" +
                                 frequency + "&filter%5BreportDate%5D=" + date +
                                 "&filter%5BreportSubType%5D=SUMMARY&filter%5BreportType%5D=SALES"
                                 "&filter%5BvendorNumber%5D=89012345",
                             {},
                             std::nullopt,
                             60};
}

void BM_DemoServeDailySalesReport(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();  // 2023-11-14 in Los Angeles
  const client::HTTPRequest request = salesReportRequest("DAILY", "2023-10-10");
  for (auto _ : state) {
    client::HTTPResponse answer = demo.server->send(request, {});
    if (answer.status != 200) state.SkipWithError("no report");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DemoServeDailySalesReport)->Unit(benchmark::kMillisecond);

void BM_DemoServeMonthlySalesReport(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();
  const client::HTTPRequest request = salesReportRequest("MONTHLY", "2023-10");
  for (auto _ : state) {
    client::HTTPResponse answer = demo.server->send(request, {});
    if (answer.status != 200) state.SkipWithError("no report");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DemoServeMonthlySalesReport)->Unit(benchmark::kMillisecond);

// Baseline: compressing the monthly report's text, without generating it.
void BM_GzipMonthlySalesReportText(benchmark::State& state) {
  auto demo = demo::testing::seededDemo();
  const std::string gzip = demo.server->send(salesReportRequest("MONTHLY", "2023-10"), {}).body;
  const std::string text = sales::SalesReports::gunzip(gzip);
  for (auto _ : state) {
    std::string packed = demo::DemoSales::gzip(text);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GzipMonthlySalesReportText)->Unit(benchmark::kMillisecond);

}  // namespace
