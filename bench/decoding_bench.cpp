// Typed decoding of list documents beside baselines on the same text, in one run:
//   SimdjsonFullWalk   simdjson's DOM parse (its parser and document reused) and a walk that reads
//                      every key and value: the least a reader of the page pays;
//   TypedDecode        our typed decode (simdjson's parse under it): it should cost at most 1.5
//                      times SimdjsonFullWalk;
//   TypedDecodeNlohmann  the same typed decode over nlohmann's SAX parser, the reader before simdjson;
//   BareParse          nlohmann's DOM parse.
// Run: cvn_bench --benchmark_filter='Decode|Parse|FullWalk' --benchmark_repetitions=10
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "core/api/documents.h"
#include "core/api/parsed_json_internal.h"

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

// Every key and value read: string views and their sizes, numbers, booleans.
std::size_t walk(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
      std::size_t sum = 1;
      simdjson::dom::array array;
      if (element.get_array().get(array) != simdjson::SUCCESS) return 0;
      for (simdjson::dom::element child : array) sum += walk(child);
      return sum;
    }
    case simdjson::dom::element_type::OBJECT: {
      std::size_t sum = 1;
      simdjson::dom::object object;
      if (element.get_object().get(object) != simdjson::SUCCESS) return 0;
      for (simdjson::dom::key_value_pair member : object) {
        sum += member.key.size() + walk(member.value);
      }
      return sum;
    }
    case simdjson::dom::element_type::STRING: return element.get_string().value_unsafe().size();
    case simdjson::dom::element_type::INT64: return static_cast<std::size_t>(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<std::size_t>(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return static_cast<std::size_t>(element.get_double().value_unsafe());
    case simdjson::dom::element_type::BOOL: return element.get_bool().value_unsafe() ? 1 : 0;
    case simdjson::dom::element_type::NULL_VALUE: return 0;
  }
  return 0;
}

void BM_SimdjsonFullWalk(benchmark::State& state) {
  const std::string text = listPage(static_cast<int>(state.range(0)));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the page");
      break;
    }
    benchmark::DoNotOptimize(walk(root));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TypedDecodeNlohmann(benchmark::State& state) {
  const std::string text = listPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const ParsedJSON parsed = detail::parseWithNlohmann(text);
    auto doc = decodeNode<ListDocument<BenchAttributes>>(parsed.root());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_SimdjsonFullWalk)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedDecodeNlohmann)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareParse)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedDecode)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
