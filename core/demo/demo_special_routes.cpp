// The routes whose answers App Store Connect computes instead of storing them. The demo server
// offers every request here first; what no route takes goes to the store's generic routes.

#include <cmath>

#include "core/demo/demo_prices.h"
#include "core/demo/demo_server.h"
#include "core/demo/demo_special_routes_internal.h"
#include "core/platform/numbers.h"

namespace cvn::demo {
namespace {

using pricing::PriceKind;

std::string_view pricePointType(PriceKind kind) {
  switch (kind) {
    case PriceKind::iap:
      return "inAppPurchasePricePoints";
    case PriceKind::app:
      return "appPricePoints";
    case PriceKind::subscription:
      return "subscriptionPricePoints";
  }
  return "appPricePoints";
}

// The price points of one priced item: every tier of the ladder of each territory asked for (all,
// in code order, without a territory filter). A list of one in-app purchase without a filter holds
// tens of thousands of resources, so it is written straight into the body instead of as a tree.
client::HTTPResponse pricePoints(PriceKind kind, const std::string& owner, const QueryPairs& query,
                                 const DemoStore& store) {
  std::vector<std::string> territories;
  if (auto filter = queryValue("filter[territory]", query)) {
    territories = splitNonEmpty(*filter, ',');
  } else {
    for (const auto& [code, territory] : DemoPrices::tables().territories) territories.push_back(code);
  }
  const std::string_view type = pricePointType(kind);
  std::size_t count = 0;
  for (const std::string& territory : territories) {
    if (const DemoPrices::Ladder* ladder = DemoPrices::ladder(kind, territory)) count += ladder->prices.size();
  }
  std::string body;
  body.reserve(count * 160 + 16);
  body += "{\"data\":[";
  bool first = true;
  for (const std::string& territory : territories) {
    const DemoPrices::Ladder* ladder = DemoPrices::ladder(kind, territory);
    if (!ladder) continue;
    for (std::size_t i = 0; i < ladder->prices.size(); ++i) {
      if (!first) body += ',';
      first = false;
      appendPricePoint(body, type, DemoPrices::pricePointID(owner, territory, ladder->first + static_cast<std::int64_t>(i)),
                       ladder->prices[i]);
    }
  }
  body += "]}";
  return client::HTTPResponse{200, std::move(body), store.now()};
}

}  // namespace

std::optional<std::vector<std::string>> matchRoute(std::string_view method, std::string_view pattern,
                                                   std::string_view requestMethod,
                                                   const std::vector<std::string>& routeSegments) {
  if (method != requestMethod) return std::nullopt;
  const std::vector<std::string> pieces = splitNonEmpty(pattern, '/');
  if (pieces.size() != routeSegments.size()) return std::nullopt;
  std::vector<std::string> captured;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] == "*") {
      captured.push_back(routeSegments[i]);
    } else if (pieces[i] != routeSegments[i]) {
      return std::nullopt;
    }
  }
  return captured;
}

std::string priceText(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
    return platform::formatInt(static_cast<std::int64_t>(value));
  }
  return platform::formatFixed(value, 2);
}

double proceedsOf(double price) { return std::round(price * 0.85 * 100) / 100; }

void appendPricePoint(std::string& out, std::string_view type, std::string_view id, double price) {
  out += R"({"type":")";
  out += type;
  out += R"(","id":")";
  out += id;
  out += R"(","attributes":{"customerPrice":")";
  out += priceText(price);
  out += R"(","proceeds":")";
  out += priceText(proceedsOf(price));
  out += R"("}})";
}

std::optional<client::HTTPResponse> specialRoute(std::string_view method, const std::vector<std::string>& segments,
                                                 const QueryPairs& query, const std::optional<api::JSONValue>&,
                                                 DemoStore& store) {
  if (segments.empty()) return std::nullopt;
  const std::vector<std::string> route(segments.begin() + 1, segments.end());
  if (auto ids = matchRoute("GET", "inAppPurchases/*/pricePoints", method, route)) {
    return pricePoints(PriceKind::iap, ids->front(), query, store);
  }
  if (auto ids = matchRoute("GET", "subscriptions/*/pricePoints", method, route)) {
    return pricePoints(PriceKind::subscription, ids->front(), query, store);
  }
  if (auto ids = matchRoute("GET", "apps/*/appPricePoints", method, route)) {
    return pricePoints(PriceKind::app, ids->front(), query, store);
  }
  return std::nullopt;
}

}  // namespace cvn::demo
