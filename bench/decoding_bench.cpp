// Typed decoding of list documents beside nlohmann's bare parse of the same text. The typed
// decode (parse and records) should cost at most 1.5 times the bare parse.

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/api/documents.h"

namespace {

using namespace cvn::api;

struct BenchAttributes {
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::string> sku;
  std::optional<std::string> primaryLocale;
  std::optional<bool> isOrEverWasMadeForKids;
  std::optional<std::int64_t> ageRating;
  std::optional<double> price;
  std::optional<std::vector<std::string>> territories;
  static constexpr auto fields = cvn::api::fields(
      field("name", &BenchAttributes::name), field("bundleId", &BenchAttributes::bundleId),
      field("sku", &BenchAttributes::sku), field("primaryLocale", &BenchAttributes::primaryLocale),
      field("isOrEverWasMadeForKids", &BenchAttributes::isOrEverWasMadeForKids),
      field("ageRating", &BenchAttributes::ageRating), field("price", &BenchAttributes::price),
      field("territories", &BenchAttributes::territories));
};

// A list page shaped like App Store Connect's: attributes (some the record ignores),
// relationships with links and linkage, self links, paging links and meta.
std::string listPage(int count) {
  std::string text = R"({"data":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"type":"apps","id":"{0}","attributes":{{"name":"App number {0} \u00e9","bundleId":"com.example.app{0}",)"
        R"("sku":"SKU{0}","primaryLocale":"en-US","isOrEverWasMadeForKids":false,"ageRating":{1},"price":{2},)"
        R"("territories":["USA","GBR","FRA"],"contentRightsDeclaration":"DOES_NOT_USE_THIRD_PARTY_CONTENT",)"
        R"("subscriptionStatusUrl":null}},"relationships":{{"appInfos":{{"links":{{"self":"https://api.example.com/v1/apps/{0}/relationships/appInfos",)"
        R"("related":"https://api.example.com/v1/apps/{0}/appInfos"}},"data":[{{"type":"appInfos","id":"info-{0}"}}]}},)"
        R"("appStoreVersions":{{"links":{{"related":"https://api.example.com/v1/apps/{0}/appStoreVersions"}}}}}},)"
        R"("links":{{"self":"https://api.example.com/v1/apps/{0}"}}}})",
        i, i % 18, 0.99 + i);
  }
  text += R"(],"links":{"self":"https://api.example.com/v1/apps","next":"https://api.example.com/v1/apps?cursor=abc&limit=200"},)";
  text += fmt::format(R"("meta":{{"paging":{{"total":{},"limit":200}}}}}})", count);
  return text;
}

void BM_BareParse(benchmark::State& state) {
  const std::string text = listPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TypedDecode(benchmark::State& state) {
  const std::string text = listPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = decode<ListDocument<BenchAttributes>>(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_BareParse)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedDecode)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
