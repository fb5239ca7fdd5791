#include "core/demo/demo_server.h"

#include "core/api/url.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/demo_mode.h"
#include "core/client/endpoint.h"
#include "core/client/url_parts.h"
#include "core/demo/demo_assets.h"
#include "core/demo/demo_seeding.h"
#include "core/demo/demo_world.h"

namespace cvn::demo {
namespace {

using api::JSONValue;

struct ParsedRequest {
  std::string path;  // percent-decoded when it decodes
  std::vector<std::string> segments;
  QueryPairs query;
};

ParsedRequest parse(const api::URLParts& url) {
  ParsedRequest parsed;
  parsed.path = client::percentDecode(url.path).value_or(std::string(url.path));
  // Split before decoding, so that an encoded "/" stays inside its segment.
  for (const std::string& piece : splitNonEmpty(url.path, '/')) {
    parsed.segments.push_back(client::percentDecode(piece).value_or(piece));
  }
  if (url.query) {
    if (auto items = client::decodeQuery(*url.query)) parsed.query = std::move(*items);
  }
  return parsed;
}

std::optional<JSONValue> decodeBody(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  try {
    return JSONValue::parse(*body);
  } catch (const api::DecodingError&) {
    return std::nullopt;  // a body that is not JSON counts as none
  }
}

}  // namespace

DemoServer::DemoServer(Options options) : options_(std::move(options)), store_(options_.now) {}

client::HTTPResponse DemoServer::send(const client::HTTPRequest& request, std::stop_token) {
  auto url = api::splitURL(request.url);
  const std::string host(url && url->host ? *url->host : std::string_view());
  if (!host.empty() && host == client::Endpoint::host) return route(request);
  if (!host.empty() && host == client::AppListing::lookupHost()) {
    std::lock_guard lock(mutex_);
    seedLocked();
    const std::filesystem::path icons =
        options_.iconsFolder.empty() ? client::DemoMode::iconsDirectory() : options_.iconsFolder;
    return store_.respond(DemoWorld::lookupResponse(request.url, icons, store_.now()), 200);
  }
  throw client::TransportError(client::TransportError::Code::cannotConnect, "Could not connect to the server.");
}

void DemoServer::seedIfNeeded() {
  std::lock_guard lock(mutex_);
  seedLocked();
}

// The world is seeded into a store of its own and put in place whole: seeding that throws (running
// out of memory) leaves the empty store, and the next request seeds again.
void DemoServer::seedLocked() {
  if (seeded_) return;
  if (options_.prepareFolder) options_.prepareFolder(store_.now());
  if (options_.seed) {
    DemoStore seeded(options_.now);
    DemoWorld::seed(seeded);
    store_ = std::move(seeded);
  }
  seeded_ = true;
}

client::HTTPResponse DemoServer::route(const client::HTTPRequest& request) {
  if (request.method == "GET") {
    std::shared_lock reading(mutex_);
    // Building and writing an answer takes long for price lists: readers need not wait for each
    // other. Every GET route reads the store only.
    if (seeded_) return routeLocked(request);
  }
  std::lock_guard lock(mutex_);
  seedLocked();
  return routeLocked(request);
}

client::HTTPResponse DemoServer::routeLocked(const client::HTTPRequest& request) {
  auto url = api::splitURL(request.url);
  if (!url) return store_.notFound(request.url);
  const ParsedRequest parsed = parse(*url);
  const auto& s = parsed.segments;
  if (s.size() < 2) return store_.notFound(parsed.path);
  // The image assets' uploads and downloads, outside the API's versioned paths.
  if (auto answer = DemoAssets::route(request.method, s, request.body, store_)) return std::move(*answer);
  const std::optional<JSONValue> body = decodeBody(request.body);
  if (auto answer = specialRoute(request.method, s, parsed.query, body, store_)) return std::move(*answer);

  // Without the version segment ("v1", whatever it holds).
  const std::size_t n = s.size() - 1;
  const std::string& method = request.method;
  if (method == "GET") {
    if (n == 1) return store_.listRoute(s[1], parsed.query);
    if (n == 2) return store_.one(s[1], s[2], parsed.query);
    if (n == 3) return store_.related(s[1], s[2], s[3], parsed.query);
    if (n == 4 && s[3] == "relationships") return store_.relationshipLinkage(s[1], s[2], s[4]);
  } else if (method == "POST") {
    if (n == 1) return store_.create(s[1], body);
  } else if (method == "PATCH") {
    if (n == 2) return store_.update(s[1], s[2], body);
    if (n == 4 && s[3] == "relationships") return store_.replaceRelationship(s[1], s[2], s[4], body);
  } else if (method == "DELETE") {
    if (n == 2) return store_.remove(s[1], s[2]);
  }
  return store_.notFound(parsed.path);
}

}  // namespace cvn::demo
