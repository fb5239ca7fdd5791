#pragma once
// Pieces of the demo server's computed routes, for their tests.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/http.h"
#include "core/demo/demo_store.h"
#include "core/pricing/price_kind.h"

namespace cvn::demo {

// The segments at the "*" places of `pattern` when the methods are equal and every other piece of
// the pattern equals the segment at its place (as many pieces as segments); else nullopt.
std::optional<std::vector<std::string>> matchRoute(std::string_view method, std::string_view pattern,
                                                   std::string_view requestMethod,
                                                   const std::vector<std::string>& routeSegments);

// A price as App Store Connect writes it: a whole number as an integer ("150"), any other with two
// decimals ("0.99", "19.90").
std::string priceText(double value);

// 85 % of a price, to the nearest cent (halves away from zero).
double proceedsOf(double price);

// Appends one price-point resource object, {"type", "id", "attributes": {"customerPrice",
// "proceeds"}}, to `out`. `type` and `id` are written as they are: they hold no character that
// JSON escapes (a resource type and a Base64 identifier).
void appendPricePoint(std::string& out, std::string_view type, std::string_view id, double price);

// The text "id" members of the object elements, in order.
std::vector<std::string> dataIDs(const api::JSONValue::Array& elements);

// {"type": "territories", "id": code, "attributes": {"currency"}}; "USD" for a code the price table
// lacks.
api::JSONValue territoryResource(const std::string& code);

// The price point of `owner` at `tier` in `territory` (price 0 off the ladder), with the territory
// relationship when `withTerritory`.
api::JSONValue pricePointResource(pricing::PriceKind kind, const std::string& owner, const std::string& territory,
                                  std::int64_t tier, bool withTerritory);

// The owner's stored manual rows, in order.
std::vector<DemoStore::PriceRow> manualRows(const std::string& owner, const DemoStore& store);

// The automatic prices, computed from the manual "USA" row: every territory without a manual price
// gets its own lowest tier when the USA tier is the ladder's lowest, else the equalized tier (none
// where the price table has no equalization). Empty without a manual "USA" row.
std::vector<DemoStore::PriceRow> automaticRows(const std::string& owner, pricing::PriceKind kind,
                                               const DemoStore& store);

// 200 with the rows as price resources of `kind`; `include` may name the price-point relationship
// and "territory", whose resources come in "included" (price points by id, then territories by
// code).
client::HTTPResponse priceDocument(const std::string& owner, pricing::PriceKind kind,
                                   const std::vector<DemoStore::PriceRow>& rows, const std::set<std::string>& include,
                                   const DemoStore& store);

// The answer to a POST of an app's or in-app purchase's price schedule: its manual rows replace the
// owner's, or a 409 names what is wrong and nothing is stored.
client::HTTPResponse createSchedule(const std::optional<api::JSONValue>& body, bool inAppPurchase, DemoStore& store);

// Appends one manual price of `subscription` from a price resource object (when its price point
// reads) and gives the id taken for it, also when nothing was appended.
std::string addSubscriptionPrice(const std::string& subscription, const api::JSONValue& price, DemoStore& store);

}  // namespace cvn::demo
