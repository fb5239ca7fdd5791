// The routes whose answers App Store Connect computes instead of storing them: territories, sales
// reports, price points and their equalizations, price schedules with their manual and automatic
// prices, and subscription prices. The demo server offers every request here first; what no route
// takes goes to the store's generic routes. Captured ids are not looked up: any id answers.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/api/price_point_id.h"
#include "core/client/endpoint.h"
#include "core/client/url_parts.h"
#include "core/demo/demo_prices_internal.h"
#include "core/demo/demo_sales.h"
#include "core/demo/demo_server.h"
#include "core/demo/demo_computed_routes_internal.h"
#include "core/platform/numbers.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using pricing::PriceKind;
using PriceRow = DemoStore::PriceRow;

// The names App Store Connect gives the price resources of each kind.
struct KindNames {
  std::string_view priceType;          // "inAppPurchasePrices"
  std::string_view pricePointRelation;  // "inAppPurchasePricePoint"
  std::string_view pricePointType;     // "inAppPurchasePricePoints"
  std::string_view equalizationKind;   // the kind word of the price table's equalizations
};

// The views point at string literals, so a KindNames can be copied and kept freely.
KindNames namesOf(PriceKind kind) {
  switch (kind) {
    case PriceKind::iap:
      return {"inAppPurchasePrices", "inAppPurchasePricePoint", "inAppPurchasePricePoints", "iap"};
    case PriceKind::app:
      // Apps share the equalizations of in-app purchases: the kind word is "iap" here too, though
      // the resource names differ.
      return {"appPrices", "appPricePoint", "appPricePoints", "iap"};
    case PriceKind::subscription:
      return {"subscriptionPrices", "subscriptionPricePoint", "subscriptionPricePoints", "subscription"};
  }
  // Reached when no case above matches; the call then returns at once through the app case.
  return namesOf(PriceKind::app);
}

// Walks `path` through nested objects; nullptr when a step is missing or not an object.
const JSONValue* at(const JSONValue* value, std::initializer_list<std::string_view> path) {
  // The object check runs before each step and not after the last one, so the value found may be
  // of any type and callers test it themselves.
  for (std::string_view name : path) {
    if (value == nullptr || !value->isObject()) return nullptr;
    value = value->find(name);
  }
  return value;
}

// nullptr both for a missing step and for a value that is not text. The pointer leads into the
// document, so it must not outlive it.
const std::string* textAt(const JSONValue* value, std::initializer_list<std::string_view> path) {
  const JSONValue* found = at(value, path);
  return found ? found->ifString() : nullptr;
}

// Copies the text, so that a stored price row does not depend on the request body it came from.
std::optional<std::string> optionalText(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Lets an absent date keep its key in the answer, with a default-constructed JSONValue in place of
// the text.
JSONValue nullable(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

// The equalized tier of `code` for the United States tier `usTier`, when the price table has one.
std::optional<std::int64_t> equalizedTier(PriceKind kind, std::int64_t usTier, const std::string& code) {
  // Looks up kind, then United States tier, then territory. A miss at any level gives nullopt,
  // which the callers take as "this territory has no price here" and leave the territory out.
  const auto& all = DemoPrices::tables().equalizations;
  auto byKind = all.find(namesOf(kind).equalizationKind);
  if (byKind == all.end()) return std::nullopt;
  auto byTier = byKind->second.find(usTier);
  if (byTier == byKind->second.end()) return std::nullopt;
  auto found = byTier->second.find(code);
  if (found == byTier->second.end()) return std::nullopt;
  return found->second;
}

// The URL of the page of a price-point list that starts at `offset`: the request's own path and
// query with the cursor replaced.
std::string pageURL(const std::vector<std::string>& segments, const QueryPairs& query, std::size_t offset) {
  std::string url = "https://" + std::string(client::Endpoint::host);
  for (const std::string& segment : segments) url += "/" + client::percentEncode(segment);
  // Captured by reference: the first pair written gets '?', and add() then switches to '&' for the
  // rest.
  char separator = '?';
  auto add = [&](std::string_view name, std::string_view value) {
    url += separator;
    url += client::percentEncode(name) + "=" + client::percentEncode(value);
    separator = '&';
  };
  for (const auto& [name, value] : query) {
    // The old cursor is dropped so that the URL never carries two. The limit and the territory
    // filter stay, since a cursor counts positions in the list they shape.
    if (name != "cursor") add(name, value);
  }
  // The first page has no cursor. With limit=200, the page at offset 200 ends in
  // "?limit=200&cursor=200".
  if (offset > 0) add("cursor", std::to_string(offset));
  return url;
}

// The price points of one priced item: every tier of the ladder of each territory asked for (all,
// in code order, without a territory filter). A list of one in-app purchase without a filter holds
// tens of thousands of resources, so it is written straight into the body instead of as a tree.
// With a "limit" the list is paged as App Store Connect pages it: that many points a page, a
// "next" link carrying the cursor of the following page, and the total in "meta"; without one,
// every point comes in one answer.
client::HTTPResponse pricePoints(PriceKind kind, const std::string& owner, const std::vector<std::string>& segments,
                                 const QueryPairs& query, const DemoStore& store) {
  // Filtered territories keep the order of the request, and a code without a ladder adds no
  // points. The counting loop and the writing loop both walk this list, so they must skip the same
  // codes or the cursors would drift.
  std::vector<std::string> territories;
  if (auto filter = queryValue("filter[territory]", query)) {
    territories = splitNonEmpty(*filter, ',');
  } else {
    for (const auto& [code, territory] : DemoPrices::tables().territories) territories.push_back(code);
  }
  const std::string_view type = namesOf(kind).pricePointType;
  // The total is needed before anything is written: it bounds the cursor, sets the end of the page
  // and goes into "meta".
  std::size_t count = 0;
  for (const std::string& territory : territories) {
    if (const DemoPrices::Ladder* ladder = DemoPrices::ladder(kind, territory)) count += ladder->prices.size();
  }

  std::size_t offset = 0;
  std::size_t limit = count;
  const std::optional<std::string> limitText = queryValue("limit", query);
  // A limit that is no integer, or is below 1, counts as no limit: the whole list is sent, the
  // cursor is not read, and neither links nor meta are added.
  const std::optional<std::int64_t> pageSize = limitText ? DemoPrices::parseInteger(*limitText) : std::nullopt;
  if (pageSize && *pageSize >= 1) {
    limit = static_cast<std::size_t>(*pageSize);
    if (auto cursor = queryValue("cursor", query)) {
      const std::optional<std::int64_t> start = DemoPrices::parseInteger(*cursor);
      // A cursor equal to the count is accepted and gives an empty page. Anything beyond it is
      // refused, which also keeps count - offset below from wrapping around, as both are unsigned.
      if (!start || *start < 0 || static_cast<std::size_t>(*start) > count) {
        return store.errorResponse(400, "PARAMETER_ERROR.INVALID",
                                   "'" + *cursor + "' is not a valid value for the parameter 'cursor'");
      }
      offset = static_cast<std::size_t>(*start);
    }
  }
  // The limit is cut to what remains before it is added, so a huge limit cannot overflow the sum.
  // With 900 points, offset 800 and limit 200 the end is 800 + 100 = 900.
  const std::size_t end = std::min(count, offset + std::min(limit, count - offset));

  std::string body;
  // A size estimate that spares the string repeated growth; a longer body still fits, as the
  // string grows when needed.
  body.reserve((end - offset) * 160 + 512);
  body += "{\"data\":[";
  // The position in the joined list of all ladders, not within one ladder. It must advance over
  // skipped points too, because offset and end count them.
  std::size_t index = 0;
  for (const std::string& territory : territories) {
    const DemoPrices::Ladder* ladder = DemoPrices::ladder(kind, territory);
    if (!ladder) continue;
    const std::size_t size = ladder->prices.size();
    // Passes over a ladder that lies wholly outside the page without visiting its tiers. With
    // ladders of 800 points each and offset 800, the first is skipped (0 + 800 <= 800) and the
    // second starts the page.
    if (index + size <= offset || index >= end) {
      index += size;
      continue;
    }
    for (std::size_t i = 0; i < size; ++i, ++index) {
      // A page may begin or end inside a ladder; "continue" still runs both increments, so tier
      // and position stay in step.
      if (index < offset || index >= end) continue;
      // The comma depends on the position in the page, not in the ladder, so it also separates the
      // last point of one territory from the first of the next.
      if (index != offset) body += ',';
      // Tiers on a ladder are consecutive: entry i holds the price of tier first + i.
      appendPricePoint(body, type, DemoPrices::pricePointID(owner, territory, ladder->first + static_cast<std::int64_t>(i)),
                       ladder->prices[i]);
    }
  }
  body += ']';
  if (pageSize && *pageSize >= 1) {
    JSONValue::Object links{{"self", JSONValue(pageURL(segments, query, offset))}};
    // The last page has no "next" link, which tells a client that follows the links to stop.
    if (end < count) links.emplace("next", JSONValue(pageURL(segments, query, end)));
    body += ",\"links\":" + JSONValue(std::move(links)).serialized();
    body += ",\"meta\":" +
            JSONValue::object({{"paging", JSONValue::object({{"total", static_cast<std::int64_t>(count)},
                                                             {"limit", static_cast<std::int64_t>(limit)}})}})
                .serialized();
  }
  body += '}';
  return client::HTTPResponse{200, std::move(body), store.now()};
}

client::HTTPResponse territories(const DemoStore& store) {
  JSONValue::Array data;
  for (const auto& [code, territory] : DemoPrices::tables().territories) data.push_back(territoryResource(code));
  return store.respond(JSONValue::object({{"data", std::move(data)}}), 200);
}

// A missing filter is passed on as an empty text, and a nullopt from DemoSales::report becomes the
// 404. The clock is read once, so the report and the answer's time agree.
client::HTTPResponse salesReport(const QueryPairs& query, const DemoStore& store) {
  auto value = [&](std::string_view name) { return queryValue(name, query).value_or(std::string()); };
  const DemoStore::TimePoint now = store.now();
  std::optional<std::string> report = DemoSales::report(value("filter[frequency]"), value("filter[reportDate]"),
                                                        value("filter[vendorNumber]"), now);
  if (!report) return store.errorResponse(404, "NOT_FOUND", "There were no sales for the date specified.");
  return client::HTTPResponse{200, std::move(*report), now};
}

// The equalized price points of the United States price point that `id` names: one per other
// territory that the price table equalizes for its tier.
client::HTTPResponse equalizations(PriceKind kind, const std::string& id, const std::vector<std::string>& segments,
                                   const std::set<std::string>& include, const DemoStore& store) {
  // The id must name a United States price point, for its tier is looked up as a United States
  // tier. Its product becomes the owner of the equalized points' ids.
  auto parsed = api::PricePointID::parse(id);
  std::optional<std::int64_t> usTier = parsed ? DemoPrices::parseInteger(parsed->tier) : std::nullopt;
  // An id that does not parse, or whose tier is no integer, is answered like an unknown resource.
  if (!usTier) {
    std::string path;
    for (const std::string& segment : segments) path += (path.empty() ? "" : "/") + segment;
    return store.errorResponse(404, "NOT_FOUND", "The demo account has no resource at " + path);
  }
  JSONValue::Array data;
  JSONValue::Array included;
  for (const auto& [code, territory] : DemoPrices::tables().territories) {
    if (code == "USA") continue;
    // A territory that the table does not equalize for this tier adds no price point, instead of
    // one with a made-up price.
    if (auto tier = equalizedTier(kind, *usTier, code)) {
      data.push_back(pricePointResource(kind, parsed->product, code, *tier, true));
    }
    if (include.contains("territory")) included.push_back(territoryResource(code));
  }
  JSONValue::Object document{{"data", std::move(data)}};
  if (include.contains("territory")) document.emplace("included", std::move(included));
  return store.respond(JSONValue(std::move(document)), 200);
}

// The prices of a schedule: its manual rows or its computed automatic ones.
std::optional<client::HTTPResponse> schedulePrices(const std::string& owner, const std::string& name,
                                                   const std::set<std::string>& include, const DemoStore& store) {
  // nullopt hands the request back to specialRoute, which goes on to its later patterns.
  if (name != "manualPrices" && name != "automaticPrices") return std::nullopt;
  auto known = store.priceKinds().find(owner);
  // The path's own resource type does not reach this method, so the kind comes from the store; an
  // owner not recorded there is treated as an in-app purchase. The kind decides the resource
  // names, the ladder and the equalizations used.
  const PriceKind kind = known == store.priceKinds().end() ? PriceKind::iap : known->second;
  std::vector<PriceRow> rows = name == "manualPrices" ? manualRows(owner, store) : automaticRows(owner, kind, store);
  return priceDocument(owner, kind, rows, include, store);
}

client::HTTPResponse subscriptionPrices(const std::string& subscription, const std::set<std::string>& include,
                                        const DemoStore& store) {
  auto found = store.prices().find(subscription);
  // A subscription without stored prices gets an empty list with status 200, not an error.
  const std::vector<PriceRow> rows = found == store.prices().end() ? std::vector<PriceRow>{} : found->second;
  return priceDocument(subscription, PriceKind::subscription, rows, include, store);
}

// PATCH of a subscription that sends new prices: the included prices that its "prices" linkage
// names are added. Other attributes of the body are not stored.
std::optional<client::HTTPResponse> patchSubscription(const std::string& subscription,
                                                      const std::optional<JSONValue>& body, DemoStore& store) {
  // A missing body becomes nullptr, which at() accepts, so the check below covers it as well.
  const JSONValue* root = body ? &*body : nullptr;
  const JSONValue* linkage = at(root, {"data", "relationships", "prices", "data"});
  // Without a "prices" linkage this is an ordinary update of the subscription, so nullopt leaves
  // it to the routes after this one.
  if (linkage == nullptr || !linkage->isArray()) return std::nullopt;
  const std::vector<std::string> wanted = dataIDs(*linkage->ifArray());
  if (const JSONValue* included = at(root, {"included"}); included && included->isArray()) {
    for (const JSONValue& element : *included->ifArray()) {
      const std::string* id = textAt(&element, {"id"});
      const std::string key = id ? *id : std::string();
      // The ids here are the request's own and serve to tie linkage and included prices together.
      // The stored rows get new ids from addSubscriptionPrice.
      if (std::find(wanted.begin(), wanted.end(), key) != wanted.end()) {
        addSubscriptionPrice(subscription, element, store);
      }
    }
  }
  return store.respond(JSONValue::object({{"data", DemoStore::identifierObject("subscriptions", subscription)}}), 200);
}

// Removes rows from this subscription alone. A body without a "data" array, an unknown
// subscription or an unknown row id changes nothing and gets the same answer as a removal.
client::HTTPResponse removeSubscriptionPrices(const std::string& subscription, const std::optional<JSONValue>& body,
                                              DemoStore& store) {
  std::vector<std::string> ids;
  if (const JSONValue* data = at(body ? &*body : nullptr, {"data"}); data && data->isArray()) {
    ids = dataIDs(*data->ifArray());
  }
  auto found = store.prices().find(subscription);
  if (found != store.prices().end()) {
    std::erase_if(found->second,
                  [&](const PriceRow& row) { return std::find(ids.begin(), ids.end(), row.id) != ids.end(); });
  }
  return DemoStore::noContent();
}

std::optional<client::HTTPResponse> postSubscriptionPrice(const std::optional<JSONValue>& body, DemoStore& store) {
  const JSONValue* root = body ? &*body : nullptr;
  const std::string* subscription = textAt(root, {"data", "relationships", "subscription", "data", "id"});
  // Once an id is found, the body and its "data" are known to exist, which the dereferences in the
  // next statement rely on.
  if (subscription == nullptr) return std::nullopt;
  const std::string id = addSubscriptionPrice(*subscription, *root->find("data"), store);
  return store.respond(JSONValue::object({{"data", DemoStore::identifierObject("subscriptionPrices", id)}}), 201);
}

// The path names just the row and not its owner, so the rows of all owners are searched. Automatic
// prices are not stored and so cannot be removed here. An unknown id gets the same answer.
client::HTTPResponse removePriceRow(const std::string& id, DemoStore& store) {
  for (auto& [owner, rows] : store.prices()) {
    std::erase_if(rows, [&](const PriceRow& row) { return row.id == id; });
  }
  return DemoStore::noContent();
}

}  // namespace

std::optional<std::vector<std::string>> matchRoute(std::string_view method, std::string_view pattern,
                                                   std::string_view requestMethod,
                                                   const std::vector<std::string>& routeSegments) {
  if (method != requestMethod) return std::nullopt;
  const std::vector<std::string> pieces = splitNonEmpty(pattern, '/');
  // Equal lengths are also what makes indexing routeSegments by i valid below.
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

// Whole amounts are written without decimals, so 10.0 becomes "10"; others are formatted with two.
std::string priceText(double value) {
  // Converting a double outside the range of int64 is undefined behaviour; the bound stays just
  // under its maximum of about 9.22e18. The isfinite test is needed because infinity equals its
  // own truncation.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
    return platform::formatInt(static_cast<std::int64_t>(value));
  }
  return platform::formatFixed(value, 2);
}

// Takes 85 percent and rounds to the cent: 9.99 gives 8.4915, then 849.15 cents, rounded to 849,
// so 8.49.
double proceedsOf(double price) { return std::round(price * 0.85 * 100) / 100; }

// Writes the same type, id and attributes as pricePointResource, but as text and without
// relationships; a change to one belongs in the other. The type and id are not escaped, so they
// must hold no quotes, backslashes or control characters.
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

// Elements that are no objects or have no text id are skipped, so the result can be shorter than
// the input. Order and duplicates are kept.
std::vector<std::string> dataIDs(const JSONValue::Array& elements) {
  std::vector<std::string> ids;
  for (const JSONValue& element : elements) {
    if (const std::string* id = element.isObject() ? textAt(&element, {"id"}) : nullptr) ids.push_back(*id);
  }
  return ids;
}

// Does not fail on a code missing from the price table: the resource keeps the code and takes USD
// as its currency.
JSONValue territoryResource(const std::string& code) {
  const auto& all = DemoPrices::tables().territories;
  auto found = all.find(code);
  const std::string currency = found == all.end() ? std::string("USD") : found->second.currency;
  return JSONValue::object(
      {{"type", "territories"}, {"id", code}, {"attributes", JSONValue::object({{"currency", currency}})}});
}

JSONValue pricePointResource(PriceKind kind, const std::string& owner, const std::string& territory,
                             std::int64_t tier, bool withTerritory) {
  const DemoPrices::Ladder* ladder = DemoPrices::ladder(kind, territory);
  // A territory without a ladder, or a tier outside it, gives the price 0 rather than an error.
  const double price = ladder ? ladder->price(tier).value_or(0) : 0;
  JSONValue::Object resource{
      {"type", namesOf(kind).pricePointType},
      {"id", DemoPrices::pricePointID(owner, territory, tier)},
      {"attributes", JSONValue::object({{"customerPrice", priceText(price)}, {"proceeds", priceText(proceedsOf(price))}})},
  };
  // The territory link is left out where the surrounding price row already carries one, as in
  // priceDocument, and added for equalizations, whose points stand alone.
  if (withTerritory) {
    resource.emplace("relationships",
                     JSONValue::object({{"territory", JSONValue::object({{"data", DemoStore::identifierObject(
                                                                                      "territories", territory)}})}}));
  }
  return JSONValue(std::move(resource));
}

// Copies the rows in their stored order. An owner without prices gives an empty list, and find()
// adds no entry for it to the store.
std::vector<PriceRow> manualRows(const std::string& owner, const DemoStore& store) {
  std::vector<PriceRow> rows;
  auto found = store.prices().find(owner);
  if (found == store.prices().end()) return rows;
  for (const PriceRow& row : found->second) {
    if (row.manual) rows.push_back(row);
  }
  return rows;
}

// Computes the rows afresh for each request from the manual United States price, so replacing a
// schedule changes them without further bookkeeping. Without such a row there is nothing to derive
// from and the list is empty.
std::vector<PriceRow> automaticRows(const std::string& owner, PriceKind kind, const DemoStore& store) {
  const std::vector<PriceRow> manual = manualRows(owner, store);
  // When there are several United States rows, the first one stored sets the tier, whatever its
  // dates.
  auto usa = std::find_if(manual.begin(), manual.end(), [](const PriceRow& row) { return row.territory == "USA"; });
  if (usa == manual.end()) return {};
  const std::int64_t usTier = usa->tier;
  // A manual price replaces the automatic one, so these territories are left out below. The United
  // States is always among them, having been found above.
  std::set<std::string> manualTerritories;
  for (const PriceRow& row : manual) manualTerritories.insert(row.territory);
  const DemoPrices::Ladder* usLadder = DemoPrices::ladder(kind, "USA");
  // The lowest United States tier is matched to the lowest tier of each other ladder directly,
  // without the equalization table.
  const bool lowest = usLadder != nullptr && usTier == usLadder->first;

  std::vector<PriceRow> rows;
  for (const auto& [code, territory] : DemoPrices::tables().territories) {
    if (manualTerritories.contains(code)) continue;
    std::optional<std::int64_t> tier;
    if (lowest) {
      if (const DemoPrices::Ladder* own = DemoPrices::ladder(kind, code)) tier = own->first;
    } else {
      tier = equalizedTier(kind, usTier, code);
    }
    // No ladder, or no equalized tier, means no automatic price for this territory.
    if (!tier) continue;
    // The id is built from the owner and the code, so it stays the same from request to request
    // although the row is never stored. The row has no dates and is not manual.
    rows.push_back(PriceRow{owner + "-auto-" + code, code, *tier, std::nullopt, std::nullopt, false, false});
  }
  return rows;
}

// Shared by both price schedules and by subscription prices. Each row yields one resource linked
// to its price point and territory; the linked resources themselves are added when "include" names
// them.
client::HTTPResponse priceDocument(const std::string& owner, PriceKind kind, const std::vector<PriceRow>& rows,
                                   const std::set<std::string>& include, const DemoStore& store) {
  const KindNames names = namesOf(kind);
  const bool withPricePoints = include.contains(std::string(names.pricePointRelation));
  const bool withTerritories = include.contains("territory");
  JSONValue::Array data;
  // The prefixes "p" and "t" keep price points and territories apart in one map. Each resource
  // thus appears once even if several rows share it, and the price points come before the
  // territories.
  std::map<std::string, JSONValue> included;
  for (const PriceRow& row : rows) {
    // Must be built from the same owner, territory and tier as in pricePointResource, or the link
    // would not lead to the included resource.
    const std::string pointID = DemoPrices::pricePointID(owner, row.territory, row.tier);
    // Subscription prices carry "preserved", where schedule prices carry an end date and the
    // manual flag.
    JSONValue attributes = kind == PriceKind::subscription
                               ? JSONValue::object({{"startDate", nullable(row.start)}, {"preserved", row.preserved}})
                               : JSONValue::object({{"startDate", nullable(row.start)},
                                                    {"endDate", nullable(row.end)},
                                                    {"manual", row.manual}});
    JSONValue::Object relationships{
        {std::string(names.pricePointRelation),
         JSONValue::object({{"data", DemoStore::identifierObject(names.pricePointType, pointID)}})},
        {"territory", JSONValue::object({{"data", DemoStore::identifierObject("territories", row.territory)}})},
    };
    data.push_back(JSONValue::object({{"type", names.priceType},
                                      {"id", row.id},
                                      {"attributes", std::move(attributes)},
                                      {"relationships", JSONValue(std::move(relationships))}}));
    if (withPricePoints && !included.contains("p" + pointID)) {
      included.emplace("p" + pointID, pricePointResource(kind, owner, row.territory, row.tier, false));
    }
    if (withTerritories && !included.contains("t" + row.territory)) {
      included.emplace("t" + row.territory, territoryResource(row.territory));
    }
  }
  JSONValue::Object document{{"data", std::move(data)}};
  // The "included" key is left out when nothing was asked for, and also when there are no rows.
  if (!included.empty()) {
    JSONValue::Array values;
    for (auto& [key, value] : included) values.push_back(std::move(value));
    document.emplace("included", std::move(values));
  }
  return store.respond(JSONValue(std::move(document)), 200);
}

// Reads and checks the whole schedule before it touches the stored prices, so a refused request
// leaves the earlier schedule in force. The ids handed out by then are used up all the same.
client::HTTPResponse createSchedule(const std::optional<JSONValue>& body, bool inAppPurchase, DemoStore& store) {
  const PriceKind kind = inAppPurchase ? PriceKind::iap : PriceKind::app;
  const std::string_view ownerRelation = inAppPurchase ? "inAppPurchase" : "app";
  const JSONValue* root = body ? &*body : nullptr;
  const std::string* owner = textAt(root, {"data", "relationships", ownerRelation, "data", "id"});
  if (owner == nullptr) {
    return store.errorResponse(409, "ENTITY_ERROR.RELATIONSHIP.REQUIRED", "The schedule names no owner");
  }
  std::vector<PriceRow> rows;
  if (const JSONValue* included = at(root, {"included"}); included && included->isArray()) {
    const std::string_view relation = namesOf(kind).pricePointRelation;
    for (const JSONValue& element : *included->ifArray()) {
      // Each row takes its id before it is checked, as App Store Connect's counter would.
      std::string id = store.newID("p");
      // The relation's name depends on the kind, and the point is decoded for that same kind.
      // Territory and tier of the row come from the point id, not from a separate territory link.
      const std::string* pointID = textAt(&element, {"relationships", relation, "data", "id"});
      auto point = pointID ? DemoPrices::decodePricePointID(*pointID, kind) : std::nullopt;
      if (!point) {
        return store.errorResponse(409, "ENTITY_ERROR.ATTRIBUTE.INVALID",
                                   "A price point in the schedule is not on the ladder");
      }
      rows.push_back(PriceRow{std::move(id), point->territory, point->tier,
                              optionalText(textAt(&element, {"attributes", "startDate"})),
                              optionalText(textAt(&element, {"attributes", "endDate"})), true, false});
    }
  }
  // The automatic prices are derived from the United States row, so a schedule must have one. This
  // also refuses a schedule with no included prices, since none_of is true for an empty list.
  if (std::none_of(rows.begin(), rows.end(), [](const PriceRow& row) { return row.territory == "USA"; })) {
    return store.errorResponse(409, "ENTITY_ERROR.ATTRIBUTE.INVALID", "The base territory has no price");
  }
  // Replaces all rows of the owner instead of merging, unlike addSubscriptionPrice, which appends.
  store.prices()[*owner] = std::move(rows);
  // The schedule's id is its owner's id. That is why schedulePrices can use the id from the path
  // to look up prices directly.
  const std::string_view type = inAppPurchase ? "inAppPurchasePriceSchedules" : "appPriceSchedules";
  return store.respond(JSONValue::object({{"data", DemoStore::identifierObject(type, *owner)}}), 201);
}

// Shared by the PATCH of a subscription and the POST of a single price. Takes the new row's id
// from the store and returns it for the caller's answer.
std::string addSubscriptionPrice(const std::string& subscription, const JSONValue& price, DemoStore& store) {
  std::string id = store.newID("s");
  const std::string* pointID = textAt(&price, {"relationships", "subscriptionPricePoint", "data", "id"});
  if (auto point = pointID ? DemoPrices::decodePricePointID(*pointID, PriceKind::subscription) : std::nullopt) {
    // operator[] creates the list when this is the subscription's first price. Rows already there
    // stay, so prices with different start dates can stand side by side.
    store.prices()[subscription].push_back(PriceRow{id, point->territory, point->tier,
                                                    optionalText(textAt(&price, {"attributes", "startDate"})),
                                                    std::nullopt, true, false});
  }
  return id;
}

// Tries the patterns from top to bottom, and the first that yields an answer ends the search. Some
// handlers may decline with nullopt, after which the search continues; nullopt at the end passes
// the request to the store's generic routes.
std::optional<client::HTTPResponse> specialRoute(std::string_view method, const std::vector<std::string>& segments,
                                                 const QueryPairs& query, const std::optional<JSONValue>& body,
                                                 DemoStore& store) {
  if (segments.empty()) return std::nullopt;
  // Drops the first segment, the API version, so a pattern matches under any version. The check
  // above makes begin() + 1 valid.
  const std::vector<std::string> route(segments.begin() + 1, segments.end());
  std::set<std::string> include;
  if (auto value = queryValue("include", query)) {
    for (std::string& name : splitNonEmpty(*value, ',')) include.insert(std::move(name));
  }
  auto match = [&](std::string_view routeMethod, std::string_view pattern) {
    return matchRoute(routeMethod, pattern, method, route);
  };

  if (match("GET", "territories")) return territories(store);
  if (match("GET", "salesReports")) return salesReport(query, store);
  // Answers an empty list for any app, with paging numbers to match.
  if (match("GET", "apps/*/analyticsReportRequests")) {
    return store.respond(
        JSONValue::object({{"data", JSONValue::Array{}},
                           {"meta", JSONValue::object({{"paging", JSONValue::object({{"total", 0}, {"limit", 1}})}})}}),
        200);
  }
  // Passes the full segments and not the shortened route, because the page links must repeat the
  // path with its version.
  if (auto ids = match("GET", "inAppPurchases/*/pricePoints")) return pricePoints(PriceKind::iap, (*ids)[0], segments, query, store);
  if (auto ids = match("GET", "subscriptions/*/pricePoints")) {
    return pricePoints(PriceKind::subscription, (*ids)[0], segments, query, store);
  }
  if (auto ids = match("GET", "apps/*/appPricePoints")) return pricePoints(PriceKind::app, (*ids)[0], segments, query, store);
  if (auto ids = match("GET", "subscriptionPricePoints/*/equalizations")) {
    return equalizations(PriceKind::subscription, (*ids)[0], segments, include, store);
  }
  if (auto ids = match("GET", "inAppPurchasePricePoints/*/equalizations")) {
    return equalizations(PriceKind::iap, (*ids)[0], segments, include, store);
  }
  if (auto ids = match("GET", "appPricePoints/*/equalizations")) {
    return equalizations(PriceKind::app, (*ids)[0], segments, include, store);
  }
  if (auto ids = match("GET", "inAppPurchases/*/relationships/iapPriceSchedule")) {
    return store.respond(
        JSONValue::object({{"data", DemoStore::identifierObject("inAppPurchasePriceSchedules", (*ids)[0])}}), 200);
  }
  if (auto ids = match("GET", "apps/*/appPriceSchedule")) {
    return store.respond(JSONValue::object({{"data", JSONValue::object({{"type", "appPriceSchedules"},
                                                                         {"id", (*ids)[0]},
                                                                         {"attributes", JSONValue::Object{}}})}}),
                         200);
  }
  // The second "*" captures the name of the list. Names other than manualPrices and
  // automaticPrices are declined by schedulePrices and fall through.
  for (std::string_view pattern : {"inAppPurchasePriceSchedules/*/*", "appPriceSchedules/*/*"}) {
    if (auto ids = match("GET", pattern)) {
      if (auto answer = schedulePrices((*ids)[0], (*ids)[1], include, store)) return answer;
    }
  }
  if (auto ids = match("GET", "subscriptions/*/prices")) return subscriptionPrices((*ids)[0], include, store);
  if (match("POST", "appPriceSchedules")) return createSchedule(body, false, store);
  if (match("POST", "inAppPurchasePriceSchedules")) return createSchedule(body, true, store);
  // A PATCH that brings no prices falls through here, to be handled as a plain attribute change.
  if (auto ids = match("PATCH", "subscriptions/*")) {
    if (auto answer = patchSubscription((*ids)[0], body, store)) return answer;
  }
  if (auto ids = match("DELETE", "subscriptions/*/relationships/prices")) {
    return removeSubscriptionPrices((*ids)[0], body, store);
  }
  if (match("POST", "subscriptionPrices")) {
    if (auto answer = postSubscriptionPrice(body, store)) return answer;
  }
  if (auto ids = match("DELETE", "subscriptionPrices/*")) return removePriceRow((*ids)[0], store);
  return std::nullopt;
}

}  // namespace cvn::demo
