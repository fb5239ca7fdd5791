// A paged read of 100 pages of 200 resources from the loopback server, in rows that run side by
// side in one run:
//   BareTransport          the 100 requests sent with the bare transport;
//   BareTransportAndParse  the same, each page parsed by nlohmann: the least any reader of these
//                          pages pays for the JSON, the fair baseline for the decoding work;
//   SendsThroughClient     the 100 requests through ASCClient::send (token, headers, URL check,
//                          log), no decoding: the client's own cost beside BareTransport;
//   ListThroughClient      ASCClient::list with typed decoding and joining of the pages;
//   BareTransportAndTypedDecode  the bare requests with the same typed decoding and joining
//                          that the list does: ListThroughClient minus this row is what the
//                          client adds around the decoding.
//   BareTransportAndTypedDecodeNlohmann  the same typed decoding over nlohmann's SAX parser, the
//                          reader before simdjson: the baseline of the typed list's speed-up
//                          (ListThroughClient should take at most 1/2.5 of it).
//   BareTransportAndMapDecode  the baseline of the typed list before relationships were held
//                          compactly: every relationship decoded into a std::map of Relationship
//                          with two parsed URL objects each (a URL as large as it was then), and
//                          pages joined without reserving.
// Each app is about 1.9 KB of JSON with seven relationships' links, as App Store Connect sends
// apps. The typed list should stay within 1.3 times BareTransportAndParse, and the records it
// keeps (counter record_bytes_per_json_byte: heap in use after the read, less before, per byte of
// JSON received) under 2.
// The client's own cost (token, log) should stay within 1.2 times the bare requests; the rows
// ClientSendOverhead (one read without I/O) and SignedJWT (one token) show that cost apart from
// the loopback's noise. Run:
//   cvn_bench --benchmark_filter='Paged|ClientSend|SignedJWT' --benchmark_repetitions=10
//             --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/api/parsed_json_internal.h"
#include "core/client/asc_client.h"
#include "core/client/url_session_transport.h"
#include "testing/loopback_server.h"
#include "testing/test_keys.h"

namespace {

using cvn::client::ASCClient;
using cvn::client::ASCClientOptions;
using cvn::client::ASCCredentials;
using cvn::client::Endpoint;
using cvn::client::HTTPRequest;
using cvn::client::RetryPolicy;
using cvn::client::URLSessionTransport;

constexpr int kPages = 100;
constexpr int kPerPage = 200;

struct BenchAppAttributes {
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::string> sku;
  std::optional<std::string> primaryLocale;
  std::optional<bool> isOrEverWasMadeForKids;
  static constexpr auto fields = cvn::api::fields(
      cvn::api::field("name", &BenchAppAttributes::name), cvn::api::field("bundleId", &BenchAppAttributes::bundleId),
      cvn::api::field("sku", &BenchAppAttributes::sku), cvn::api::field("primaryLocale", &BenchAppAttributes::primaryLocale),
      cvn::api::field("isOrEverWasMadeForKids", &BenchAppAttributes::isOrEverWasMadeForKids));
};

// The relationships of an app whose links each page carries, as App Store Connect sends them.
constexpr const char* kRelationships[] = {"appInfos",   "appStoreVersions",  "preReleaseVersions", "betaGroups",
                                          "builds",     "inAppPurchasesV2",  "subscriptionGroups"};

// Heap bytes in use (the main arena and the others), for the record_bytes counters.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string target(int page) {
  return page == 1 ? std::string("/v1/apps?limit=200") : fmt::format("/v1/apps?cursor={}&limit=200", page);
}

// The server and its 100 pages, shaped like App Store Connect's, made once for the program.
struct Fixture {
  std::vector<std::string> pages;
  std::unique_ptr<cvn::testing::LoopbackServer> server;
  std::string base;
  std::string pem = cvn::testing::makeP256PrivateKeyPEM();

  Fixture() {
    server = std::make_unique<cvn::testing::LoopbackServer>([this](const cvn::testing::ReceivedRequest& request) {
      for (int page = 1; page <= kPages; ++page) {
        if (request.target == target(page)) {
          return cvn::testing::ScriptedReply(200, pages[page - 1], {{"Content-Type", "application/json"}});
        }
      }
      return cvn::testing::ScriptedReply(404, R"({"errors":[]})");
    });
    base = fmt::format("http://127.0.0.1:{}", server->port());
    for (int page = 1; page <= kPages; ++page) {
      std::string text = R"({"data":[)";
      for (int i = 0; i < kPerPage; ++i) {
        const long long id = 1600000000LL + (page - 1) * kPerPage + i;
        if (i > 0) text += ',';
        text += fmt::format(
            R"({{"type":"apps","id":"{0}","attributes":{{"name":"App number {0}","bundleId":"com.example.app{0}",)"
            R"("sku":"SKU{0}","primaryLocale":"en-US","isOrEverWasMadeForKids":false,)"
            R"("subscriptionStatusUrl":null,"subscriptionStatusUrlVersion":null,)"
            R"("contentRightsDeclaration":"DOES_NOT_USE_THIRD_PARTY_CONTENT"}},"relationships":{{)",
            id);
        const char* separator = "";
        for (const char* name : kRelationships) {
          text += fmt::format(R"({0}"{1}":{{"links":{{"self":"https://api.appstoreconnect.apple.com/v1/apps/{2}/)"
                              R"(relationships/{1}","related":"https://api.appstoreconnect.apple.com/v1/apps/{2}/{1}"}}}})",
                              separator, name, id);
          separator = ",";
        }
        text += fmt::format(R"(}},"links":{{"self":"https://api.appstoreconnect.apple.com/v1/apps/{}"}}}})", id);
      }
      text += fmt::format(R"(],"links":{{"self":"{}{}")", base, target(page));
      if (page < kPages) text += fmt::format(R"(,"next":"{}{}")", base, target(page + 1));
      text += fmt::format(R"(}},"meta":{{"paging":{{"total":{},"limit":200}}}}}})", kPages * kPerPage);
      pages.push_back(std::move(text));
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// A bare request for `page` with the headers the client sends (a token of a real token's length).
HTTPRequest bareRequest(const Fixture& f, int page) {
  HTTPRequest request;
  request.method = "GET";
  request.url = f.base + target(page);
  request.headers = {{"Authorization", "Bearer " + std::string(258, 'x')}, {"Accept", "application/json"}};
  request.timeout = 30;
  return request;
}

void BM_PagedListBareTransport(benchmark::State& state) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::vector<HTTPRequest> requests;
  for (int page = 1; page <= kPages; ++page) requests.push_back(bareRequest(f, page));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const HTTPRequest& request : requests) {
      auto response = transport->send(request, {});
      bytes += response.body.size();
      benchmark::DoNotOptimize(response);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PagedListBareTransport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagedListBareTransportAndParse(benchmark::State& state) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::vector<HTTPRequest> requests;
  for (int page = 1; page <= kPages; ++page) requests.push_back(bareRequest(f, page));
  for (auto _ : state) {
    for (const HTTPRequest& request : requests) {
      auto json = nlohmann::json::parse(transport->send(request, {}).body);
      benchmark::DoNotOptimize(json);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PagedListBareTransportAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagedSendsThroughClient(benchmark::State& state) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::vector<std::string> urls;
  for (int page = 1; page <= kPages; ++page) urls.push_back(f.base + target(page));
  for (auto _ : state) {
    // A fresh client each time, so one token signing is part of every run of 100 requests.
    ASCClient client(ASCCredentials{"bench-issuer", "BENCHKEY", f.pem}, transport, RetryPolicy::immediate(),
                     &std::chrono::system_clock::now, ASCClientOptions{f.base});
    for (const std::string& url : urls) {
      auto response = client.send("GET", url, std::nullopt, 30, "application/json", {});
      benchmark::DoNotOptimize(response);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PagedSendsThroughClient)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t jsonBytes(const Fixture& f) {
  std::size_t bytes = 0;
  for (const std::string& page : f.pages) bytes += page.size();
  return bytes;
}

void BM_PagedListThroughClient(benchmark::State& state) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::size_t resources = 0;
  std::size_t recordBytes = 0;
  for (auto _ : state) {
    ASCClient client(ASCCredentials{"bench-issuer", "BENCHKEY", f.pem}, transport, RetryPolicy::immediate(),
                     &std::chrono::system_clock::now, ASCClientOptions{f.base});
    const std::size_t before = heapInUse();
    auto list = client.list<BenchAppAttributes>(Endpoint("/v1/apps", {{"limit", "200"}}), {});
    recordBytes = heapInUse() - before;
    resources = list.data.size();
    benchmark::DoNotOptimize(list);
  }
  if (resources != static_cast<std::size_t>(kPages * kPerPage)) state.SkipWithError("incomplete list");
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["record_bytes_per_json_byte"] = static_cast<double>(recordBytes) / static_cast<double>(jsonBytes(f));
}
BENCHMARK(BM_PagedListThroughClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoding and joining that ASCClient::list does, without the client: each page decoded as a
// typed list document and its resources moved onto one list, which lives until all pages are in.
// `earlierReader`: the text read by nlohmann's SAX parser, as before simdjson.
void pagedTypedDecode(benchmark::State& state, bool earlierReader) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::vector<HTTPRequest> requests;
  for (int page = 1; page <= kPages; ++page) requests.push_back(bareRequest(f, page));
  for (auto _ : state) {
    std::vector<cvn::api::Resource<BenchAppAttributes>> joined;
    for (const HTTPRequest& request : requests) {
      const std::string body = transport->send(request, {}).body;
      const cvn::api::ParsedJSON parsed =
          earlierReader ? cvn::api::detail::parseWithNlohmann(body) : cvn::api::ParsedJSON::parse(body);
      auto document = cvn::api::decodeNode<cvn::api::ListDocument<BenchAppAttributes>>(parsed.root());
      joined.insert(joined.end(), std::make_move_iterator(document.data.begin()),
                    std::make_move_iterator(document.data.end()));
    }
    benchmark::DoNotOptimize(joined);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
void BM_PagedListBareTransportAndTypedDecode(benchmark::State& state) { pagedTypedDecode(state, false); }
void BM_PagedListBareTransportAndTypedDecodeNlohmann(benchmark::State& state) { pagedTypedDecode(state, true); }
BENCHMARK(BM_PagedListBareTransportAndTypedDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagedListBareTransportAndTypedDecodeNlohmann)->Unit(benchmark::kMillisecond)->UseRealTime();

// The records as the typed list held them before: a relationship map of Relationship values whose
// links were URL objects of a string and ten offsets, each link parsed once.
struct BaselineURL {
  std::string text;
  std::size_t offsets[10] = {};
  static BaselineURL fromJSON(const cvn::api::JSONNode& node, const cvn::api::DecodePath& path) {
    BaselineURL url{std::string(cvn::api::checkedURLText(node, path))};
    return url;
  }
};
struct BaselineRelationship {
  struct Links {
    std::optional<BaselineURL> related, self;
    static constexpr auto fields = cvn::api::fields(cvn::api::field("related", &Links::related),
                                                    cvn::api::field("self", &Links::self));
  };
  std::optional<cvn::api::Relationship::Linkage> data;
  std::optional<Links> links;
  static constexpr auto fields = cvn::api::fields(cvn::api::field("data", &BaselineRelationship::data),
                                                  cvn::api::field("links", &BaselineRelationship::links));
};
struct BaselineResource {
  std::string id, type;
  std::optional<BenchAppAttributes> attributes;
  std::optional<std::map<std::string, BaselineRelationship>> relationships;
  struct Links {
    std::optional<BaselineURL> self;
    static constexpr auto fields = cvn::api::fields(cvn::api::field("self", &Links::self));
  };
  std::optional<Links> links;
  static constexpr auto fields = cvn::api::fields(
      cvn::api::field("id", &BaselineResource::id), cvn::api::field("type", &BaselineResource::type),
      cvn::api::field("attributes", &BaselineResource::attributes),
      cvn::api::field("relationships", &BaselineResource::relationships),
      cvn::api::field("links", &BaselineResource::links));
};
struct BaselinePage {
  std::vector<BaselineResource> data;
  static constexpr auto fields = cvn::api::fields(cvn::api::field("data", &BaselinePage::data));
};

void BM_PagedListBareTransportAndMapDecode(benchmark::State& state) {
  Fixture& f = fixture();
  auto transport = std::make_shared<URLSessionTransport>();
  std::vector<HTTPRequest> requests;
  for (int page = 1; page <= kPages; ++page) requests.push_back(bareRequest(f, page));
  std::size_t recordBytes = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    std::vector<BaselineResource> joined;
    for (const HTTPRequest& request : requests) {
      auto page = cvn::api::decode<BaselinePage>(transport->send(request, {}).body);
      joined.insert(joined.end(), std::make_move_iterator(page.data.begin()), std::make_move_iterator(page.data.end()));
    }
    recordBytes = heapInUse() - before;
    benchmark::DoNotOptimize(joined);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["record_bytes_per_json_byte"] = static_cast<double>(recordBytes) / static_cast<double>(jsonBytes(f));
}
BENCHMARK(BM_PagedListBareTransportAndMapDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client's own work for one read (token check, headers, URL check, log), without any I/O: a
// transport that answers at once. Steady use, so the token is signed once and then reused.
void BM_ClientSendOverhead(benchmark::State& state) {
  struct Immediate final : cvn::client::HTTPTransport {
    cvn::client::HTTPResponse send(const HTTPRequest&, std::stop_token) override { return {200, "{}", std::nullopt}; }
  };
  ASCClient client(ASCCredentials{"bench-issuer", "BENCHKEY", fixture().pem}, std::make_shared<Immediate>(),
                   RetryPolicy::immediate(), &std::chrono::system_clock::now);
  const std::string url = "https://api.appstoreconnect.apple.com/v1/apps?cursor=12&limit=200";
  for (auto _ : state) benchmark::DoNotOptimize(client.send("GET", url, std::nullopt, 30, "application/json", {}));
}
BENCHMARK(BM_ClientSendOverhead)->Unit(benchmark::kMicrosecond);

// One token: reading the .p8 key and signing. A fresh client pays it once, then reuses the token
// for 840 s.
void BM_SignedJWT(benchmark::State& state) {
  const ASCCredentials credentials{"bench-issuer", "BENCHKEY", fixture().pem};
  auto now = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(credentials.signedJWT(now));
}
BENCHMARK(BM_SignedJWT)->Unit(benchmark::kMicrosecond);

}  // namespace
