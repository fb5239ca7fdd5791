/*
 * Fetches price lists page-wise through the client and reduces them to one price per territory for
 * a chosen day. Each listed resource becomes a Row by joining its links to the resources included
 * in the same answer. Subscriptions go straight from their list to the reduction, while apps and
 * in-app purchases first resolve a schedule path and then merge a manual and an automatic list.
 * Both routes meet in currentPrices, which groups rows by territory and lets inForce choose among
 * them. Row order matters throughout, because ties and the last fallback go to the earlier row.
 */
#include "core/pricing/price_reader.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"

namespace cvn::pricing {

api::OrderedJSON TerritoryPrice::Upcoming::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.setIf("price", price).set("start_date", startDate);
  return json;
}

api::OrderedJSON TerritoryPrice::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("territory", territory).setIf("currency", currency).setIf("price", price);
  // Tests presence, not the flag's value, so an automatic price is still written as "manual":
  // false.
  if (manual) json.set("manual", *manual);
  if (upcoming) json.set("upcoming", upcoming->toJSON());
  return json;
}

namespace PriceReader {

namespace {

// Given to the two single-resource schedule lookups; the list calls here pass no timeout.
constexpr double kTimeout = 30;

// The included resources of one answer, found by type and id (the first of equal ones).
class IncludedIndex {
 public:
  // The index keeps a reference to the vector, which must therefore outlive it. emplace leaves an
  // existing key alone, which is how the first of equal identifiers wins.
  explicit IncludedIndex(const std::vector<api::IncludedResource>& included) : included_(included) {
    for (std::size_t i = 0; i < included.size(); ++i) first_.emplace(included[i].identifier(), i);
  }

  // The attributes of the included resource `target` read as R; nullopt when there is no such
  // resource, it has no attributes or they do not read as R.
  template <class R>
  std::optional<R> attributes(const std::optional<api::ResourceIdentifier>& target) const {
    if (!target) return std::nullopt;
    auto it = first_.find(*target);
    if (it == first_.end()) return std::nullopt;
    // Attributes that fail to decode cost a row its currency or price but do not fail the whole
    // list.
    try {
      return included_[it->second].attributesAs<R>();
    } catch (const api::DecodingError&) {
      return std::nullopt;
    } catch (const api::JSONWriteError&) {
      return std::nullopt;
    }
  }

 private:
  struct Less {
    bool operator()(const api::ResourceIdentifier& a, const api::ResourceIdentifier& b) const {
      return std::tie(a.type, a.id) < std::tie(b.type, b.id);
    }
  };
  const std::vector<api::IncludedResource>& included_;
  std::map<api::ResourceIdentifier, std::size_t, Less> first_;
};

// The first identifier of the relationship's linkage, or nullopt.
template <class A>
std::optional<api::ResourceIdentifier> target(const api::Resource<A>& resource, const std::string& relationship) {
  const api::Relationship::Linkage* linkage = resource.linkage(relationship);
  if (linkage == nullptr) return std::nullopt;
  if (const auto* one = linkage->ifOne()) return *one;
  // A to-many linkage is reduced to its front entry; an empty one counts as no link.
  if (const auto* many = linkage->ifMany(); many != nullptr && !many->empty()) return many->front();
  return std::nullopt;
}

// The fields every row takes from its links: id, point, territory, currency and price.
template <class A>
Row linkedRow(const api::Resource<A>& resource, const std::string& pointRelationship, const IncludedIndex& index) {
  Row row;
  row.id = resource.id;
  std::optional<api::ResourceIdentifier> point = target(resource, pointRelationship);
  std::optional<api::ResourceIdentifier> territory = target(resource, "territory");
  // The ids come from the linkage alone, so a row can carry a point id or territory and still lack
  // the price or currency when the included resource is missing.
  if (point) row.pointID = point->id;
  if (territory) row.territory = territory->id;
  if (auto attributes = index.attributes<api::TerritoryAttributes>(territory)) row.currency = attributes->currency;
  if (auto attributes = index.attributes<api::PricePointAttributes>(point)) row.price = attributes->customerPrice;
  return row;
}

Row subscriptionRow(const api::Resource<api::SubscriptionPriceAttributes>& resource, const IncludedIndex& index) {
  Row row = linkedRow(resource, "subscriptionPricePoint", index);
  if (resource.attributes) {
    row.startDate = resource.attributes->startDate;
    // A missing flag counts as not preserved, so such a row stays in subscriptionCurrentPrices.
    row.preserved = resource.attributes->preserved.value_or(false);
  }
  row.manual = true;
  return row;
}

// Plain text comparison orders dates correctly because yyyy-MM-dd puts the largest unit first. The
// start day itself counts as started.
bool started(const Row& row, std::string_view day) {
  return !row.startDate || row.startDate->empty() || *row.startDate <= day;
}
// The end day is still covered: an end of 2025-03-31 holds on 2025-03-31 and no longer on
// 2025-04-01.
bool notEnded(const Row& row, std::string_view day) {
  return !row.endDate || row.endDate->empty() || *row.endDate >= day;
}
// The view points into the row's own string, so it is valid only while the row lives unchanged. An
// absent start yields "", which sorts before every date.
std::string_view startOf(const Row& row) { return row.startDate ? std::string_view(*row.startDate) : ""; }

}  // namespace

Row subscriptionRow(const api::Resource<api::SubscriptionPriceAttributes>& resource,
                    const std::vector<api::IncludedResource>& included) {
  return subscriptionRow(resource, IncludedIndex(included));
}

std::vector<Row> subscriptionPrices(std::string_view subscriptionID, client::ASCClient& client, std::stop_token stop) {
  // The id is checked before it becomes part of the request path, so this call must stay ahead of
  // building the endpoint.
  client::checkPathSegment(subscriptionID);
  client::Endpoint endpoint("/v1/subscriptions/" + std::string(subscriptionID) + "/prices",
                            {{"include", "subscriptionPricePoint,territory"}, {"limit", "200"}});
  auto document = client.list<api::SubscriptionPriceAttributes>(endpoint, std::move(stop));
  // A named empty vector, because the index holds a reference to whichever vector the conditional
  // picks. A temporary in its place would be gone before the loop uses the index.
  const std::vector<api::IncludedResource> none;
  IncludedIndex index(document.included ? *document.included : none);
  std::vector<Row> rows;
  rows.reserve(document.data.size());
  for (const auto& resource : document.data) rows.push_back(subscriptionRow(resource, index));
  return rows;
}

std::vector<TerritoryPrice> subscriptionCurrentPrices(std::string_view subscriptionID, client::ASCClient& client,
                                                      std::string_view day, std::stop_token stop) {
  std::vector<Row> rows = subscriptionPrices(subscriptionID, client, std::move(stop));
  // Must happen before the reduction, or a preserved row with a later start could be chosen as the
  // price in force. A territory with only preserved rows drops out of the result.
  std::erase_if(rows, [](const Row& row) { return row.preserved; });
  return currentPrices(rows, day, false);
}

std::vector<Row> scheduleRows(std::string_view relationship, bool manual, client::ASCClient& client,
                              std::string_view schedulePath, std::string_view pointType, std::stop_token stop) {
  client::Endpoint endpoint(std::string(schedulePath) + "/" + std::string(relationship),
                            {{"include", std::string(pointType) + ",territory"}, {"limit", "200"}});
  auto document = client.list<api::ScheduledPriceAttributes>(endpoint, std::move(stop));
  const std::vector<api::IncludedResource> none;
  IncludedIndex index(document.included ? *document.included : none);
  // The same text names the resource to include and the relationship to follow, so the linked
  // point can be found in the included list.
  const std::string pointRelationship(pointType);
  std::vector<Row> rows;
  rows.reserve(document.data.size());
  for (const auto& resource : document.data) {
    Row row = linkedRow(resource, pointRelationship, index);
    if (resource.attributes) {
      row.startDate = resource.attributes->startDate;
      row.endDate = resource.attributes->endDate;
    }
    row.manual = manual;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TerritoryPrice> schedulePrices(std::string_view schedulePath, std::string_view pointType,
                                           client::ASCClient& client, std::string_view day, std::stop_token stop) {
  std::vector<Row> rows = scheduleRows("manualPrices", true, client, schedulePath, pointType, stop);
  std::vector<Row> automatic = scheduleRows("automaticPrices", false, client, schedulePath, pointType, stop);
  // A territory with any manual row is priced from its manual rows alone, ended or not.
  std::set<std::string> manualTerritories;
  // With a manual row for a territory that ended 2024-12-31 and an open automatic row, the
  // automatic one is dropped. On 2025-01-15 inForce then finds neither a current nor a next row
  // and falls back to the first manual row.
  for (const Row& row : rows) manualTerritories.insert(row.territory);
  for (Row& row : automatic) {
    if (!manualTerritories.contains(row.territory)) rows.push_back(std::move(row));
  }
  return currentPrices(rows, day, true);
}

std::optional<std::string> inAppPurchaseSchedulePath(std::string_view iapID, client::ASCClient& client,
                                                     std::stop_token stop) {
  client::checkPathSegment(iapID);
  auto link = client.get<api::LinkageDocument>(
      client::Endpoint("/v2/inAppPurchases/" + std::string(iapID) + "/relationships/iapPriceSchedule"), kTimeout,
      std::move(stop));
  if (!link.data) return std::nullopt;
  // This id comes from the answer rather than the caller, and is checked too because it becomes
  // part of the next path.
  client::checkPathSegment(link.data->id);
  return "/v1/inAppPurchasePriceSchedules/" + link.data->id;
}

// Reads the schedule resource itself instead of a link, so unlike the in-app purchase lookup it
// has no "no schedule" result.
std::string appSchedulePath(std::string_view appID, client::ASCClient& client, std::stop_token stop) {
  client::checkPathSegment(appID);
  auto schedule = client.get<api::SingleDocument<api::EmptyAttributes>>(
      client::Endpoint("/v1/apps/" + std::string(appID) + "/appPriceSchedule"), kTimeout, std::move(stop));
  client::checkPathSegment(schedule.data.id);
  return "/v1/appPriceSchedules/" + schedule.data.id;
}

std::vector<TerritoryPrice> inAppPurchasePrices(std::string_view iapID, client::ASCClient& client,
                                                std::string_view day, std::stop_token stop) {
  std::optional<std::string> schedule = inAppPurchaseSchedulePath(iapID, client, stop);
  if (!schedule) return {};
  return schedulePrices(*schedule, kInAppPurchasePointType, client, day, std::move(stop));
}

std::vector<TerritoryPrice> appPrices(std::string_view appID, client::ASCClient& client, std::string_view day,
                                      std::stop_token stop) {
  return schedulePrices(appSchedulePath(appID, client, stop), kAppPointType, client, day, std::move(stop));
}

RowsByTerritory groupByTerritory(const std::vector<Row>& rows) {
  RowsByTerritory grouped;
  // Appending keeps the input order within a territory, which inForce relies on for ties and for
  // its fallback.
  for (const Row& row : rows) grouped[row.territory].push_back(row);
  return grouped;
}

std::vector<TerritoryPrice> currentPrices(const std::vector<Row>& rows, std::string_view day, bool showManual) {
  std::vector<Row> territorial;
  territorial.reserve(rows.size());
  for (const Row& row : rows) {
    // Rows without a territory would otherwise form a group under "" and come out as a price for
    // no territory.
    if (!row.territory.empty()) territorial.push_back(row);
  }
  RowsByTerritory grouped = groupByTerritory(territorial);
  std::vector<TerritoryPrice> prices;
  prices.reserve(grouped.size());
  // std::map keeps its keys in ascending byte order.
  for (const auto& entry : grouped) prices.push_back(inForce(entry.first, grouped, day, showManual));
  return prices;
}

TerritoryPrice inForce(const std::string& territory, const RowsByTerritory& grouped, std::string_view day,
                       bool showManual) {
  // at() throws std::out_of_range for an unknown territory; currentPrices passes only keys of this
  // same map. The two pointers below refer to rows inside the map.
  const std::vector<Row>& rows = grouped.at(territory);
  const Row* current = nullptr;
  const Row* next = nullptr;
  for (const Row& row : rows) {
    // On 2025-03-10, open-ended rows starting never, 2025-03-01 and 2025-04-01 give the second as
    // current, since its start is later than "", and the third as next. The strict comparisons
    // here and below keep the earlier row on a tie.
    if (started(row, day) && notEnded(row, day) && (current == nullptr || startOf(row) > startOf(*current))) {
      current = &row;
    }
    // A start later than the day cannot be "", so a chosen next row surely has a startDate. The
    // dereference when filling upcoming depends on this.
    if (startOf(row) > day && (next == nullptr || startOf(row) < startOf(*next))) next = &row;
  }
  // Reached when every row has ended. The choice is the first row in input order, not the one that
  // ended last.
  if (current == nullptr && next == nullptr && !rows.empty()) current = &rows.front();

  TerritoryPrice price;
  price.territory = territory;
  if (current != nullptr) {
    price.currency = current->currency;
    price.price = current->price;
    if (showManual) price.manual = current->manual;
  } else if (next != nullptr) {
    price.currency = next->currency;
  }
  if (next != nullptr) price.upcoming = TerritoryPrice::Upcoming{next->price, *next->startDate};
  return price;
}

std::optional<std::string> usaPriceText(const std::vector<TerritoryPrice>& prices) {
  for (const TerritoryPrice& price : prices) {
    // Returns even when the entry has no price, for example when its first price is still
    // upcoming, so another territory's price is not passed off as the USA one.
    if (price.territory == "USA") return price.price;
  }
  // Reached only without a USA entry. For a list from currentPrices, this gives the lowest
  // territory code that has a price.
  for (const TerritoryPrice& price : prices) {
    if (price.price) return price.price;
  }
  return std::nullopt;
}

}  // namespace PriceReader

}  // namespace cvn::pricing
