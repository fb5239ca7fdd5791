/*
 * Builds the request items for changing a subscription's prices and sends none of them. There are
 * two routes to a new price: patchPrices packs all territories into one PATCH, with one deletion
 * from clearPending ahead of it where rows are pending, while postPrices makes a separate item per
 * territory and ties it by group to the deletion it depends on. Each item is finished in
 * requestItem, which checks the identifiers used in its path. The order within a returned vector
 * matters, because a deletion has to come before the creation that relies on it.
 */
#include "core/pricing/subscription_price_writes.h"

#include <utility>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/client/endpoint.h"
#include "core/platform/numbers.h"

namespace cvn::pricing::SubscriptionPriceWrites {

namespace {

using api::JSONValue;
using api::linkTo;
using changes::ChangeItem;
using changes::ChangeRequest;

// Turns the throwing check into a yes or no, so one bad identifier spoils one item instead of
// ending the whole build. Only ASCError is caught here.
bool isPathSegment(std::string_view id) {
  try {
    client::checkPathSegment(id);
    return true;
  } catch (const api::ASCError&) {
    return false;
  }
}

// The request item, without payload when its path would not name exactly the resource meant.
ChangeItem requestItem(std::string resourceType, std::string resourceID, std::string field,
                       std::optional<std::string> locale, std::optional<std::string> oldValue,
                       std::optional<std::string> newValue, const ChangeRequest& request,
                       std::initializer_list<std::string_view> pathSegments) {
  ChangeItem item = ChangeItem::request(std::move(resourceType), std::move(resourceID), std::move(field),
                                        std::move(locale), std::move(oldValue), std::move(newValue), request);
  // The item is built first and stripped afterwards, so it keeps the field and values shown to the
  // user while carrying no request. One failing segment is enough. An empty list, as for a POST to
  // a fixed path, leaves the payload alone.
  for (std::string_view segment : pathSegments) {
    if (!isPathSegment(segment)) item.payload.reset();
  }
  return item;
}

}  // namespace

// Only the subscription ID is checked, because `ids` go into the body and not into the path. They
// are written in the given order and repeats are kept. An empty list still makes an item, "0
// pending" with an empty data array, so callers that want none must test for that first, as
// patchPrices does.
ChangeItem clearPending(std::string_view subscriptionID, std::string_view productID,
                        const std::vector<std::string>& ids, bool independent) {
  JSONValue::Array data;
  for (const std::string& id : ids) data.push_back(JSONValue::object({{"type", "subscriptionPrices"}, {"id", id}}));
  ChangeRequest request;
  request.method = "DELETE";
  request.path = "/v1/subscriptions/" + std::string(subscriptionID) + "/relationships/prices";
  request.body = JSONValue::object({{"data", JSONValue(std::move(data))}});
  request.independent = independent;
  return requestItem("subscriptions", std::string(subscriptionID), "clear pending prices " + std::string(productID),
                     std::nullopt, platform::formatInt(static_cast<std::int64_t>(ids.size())) + " pending",
                     std::nullopt, request, {subscriptionID});
}

std::vector<ChangeItem> patchPrices(std::string_view subscriptionID, std::string_view productID,
                                    const std::map<std::string, std::vector<std::string>>& pendingRows,
                                    const std::vector<Entry>& entries, std::string_view startDate) {
  // Without this return, an empty list would still produce a PATCH, one that carries an empty
  // price list.
  if (entries.empty()) return {};
  std::vector<ChangeItem> items;
  std::vector<std::string> pending;
  // Rows are collected in the order of `entries`, not of the map, and a territory without an entry
  // keeps its pending rows. With entries FRA, DEU, JPN and rows for FRA (r1, r2), GBR (other) and
  // JPN (r3), the deletion names r1, r2, r3.
  for (const Entry& entry : entries) {
    if (auto rows = pendingRows.find(entry.territory); rows != pendingRows.end()) {
      pending.insert(pending.end(), rows->second.begin(), rows->second.end());
    }
  }
  if (!pending.empty()) items.push_back(clearPending(subscriptionID, productID, pending, false));

  JSONValue::Array links;
  JSONValue::Array included;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    // The same placeholder must stand in `links` and in `included`, since it is what joins the
    // relationship to the resource written inline. The index keeps it unique within the request:
    // the second entry becomes "${newprice-1}".
    const std::string localID = "${newprice-" + platform::formatInt(static_cast<std::int64_t>(n)) + "}";
    links.push_back(JSONValue::object({{"type", "subscriptionPrices"}, {"id", localID}}));
    included.push_back(JSONValue::object(
        {{"type", "subscriptionPrices"},
         {"id", localID},
         {"attributes", JSONValue::object({{"startDate", startDate}})},
         {"relationships",
          JSONValue::object({{"subscriptionPricePoint", linkTo("subscriptionPricePoints", entries[n].pricePointID)},
                             {"territory", linkTo("territories", entries[n].territory)}})}}));
  }
  ChangeRequest request;
  request.method = "PATCH";
  request.path = "/v1/subscriptions/" + std::string(subscriptionID);
  request.body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", "subscriptions"},
                     {"id", subscriptionID},
                     {"relationships",
                      JSONValue::object({{"prices", JSONValue::object({{"data", JSONValue(std::move(links))}})}})}})},
       {"included", JSONValue(std::move(included))}});
  items.push_back(requestItem(
      "subscriptions", std::string(subscriptionID), "prices " + std::string(productID), std::nullopt, std::nullopt,
      platform::formatInt(static_cast<std::int64_t>(entries.size())) + " territories from " + std::string(startDate),
      request, {subscriptionID}));
  return items;
}

JSONValue priceBody(const std::optional<std::string>& startDate, std::string_view subscriptionID,
                    std::string_view pricePointID, std::string_view territory) {
  return JSONValue::object(
      {{"data",
        JSONValue::object(
            {{"type", "subscriptionPrices"},
             {"attributes", JSONValue::object({{"startDate", startDate ? JSONValue(*startDate) : JSONValue()},
                                               {"preserveCurrentPrice", false}})},
             {"relationships",
              JSONValue::object({{"subscription", linkTo("subscriptions", subscriptionID)},
                                 {"subscriptionPricePoint", linkTo("subscriptionPricePoints", pricePointID)},
                                 {"territory", linkTo("territories", territory)}})}})}});
}

std::vector<ChangeItem> postPrices(std::string_view subscriptionID, const std::vector<PostEntry>& entries,
                                   const std::optional<std::string>& startDate,
                                   const std::map<std::string, std::string>& replacing) {
  std::vector<ChangeItem> items;
  for (const PostEntry& entry : entries) {
    // Declared inside the loop, so a territory that replaces nothing has no group and one
    // territory's group never carries over to the next.
    std::optional<std::string> group;
    if (auto replaced = replacing.find(entry.territory); replaced != replacing.end()) {
      group = std::string(subscriptionID) + " " + entry.territory;
      ChangeRequest deletion;
      deletion.method = "DELETE";
      deletion.path = "/v1/subscriptionPrices/" + replaced->second;
      deletion.independent = true;
      deletion.group = group;
      // The replaced price's ID is both the path's last part and the segment checked. If it fails
      // the check, this deletion loses its payload, while the POST below keeps its own and is
      // linked to it only through the group.
      items.push_back(requestItem("subscriptionPrices", replaced->second, "replace price", entry.territory,
                                  entry.oldPrice, std::nullopt, deletion, {replaced->second}));
    }
    ChangeRequest creation;
    creation.method = "POST";
    creation.path = "/v1/subscriptionPrices";
    creation.body = priceBody(startDate, subscriptionID, entry.pricePointID, entry.territory);
    // The pointer must match the shape priceBody builds: data, then attributes, then startDate.
    // Moving the date in that body means changing kStartDatePointer as well.
    creation.retryDateAt = std::string(kStartDatePointer);
    creation.independent = true;
    creation.group = group;
    // The price has no ID before the POST creates it, hence "new". The path is fixed, so there is
    // no segment to check.
    items.push_back(requestItem("subscriptionPrices", "new", "price", entry.territory, entry.oldPrice, entry.newPrice,
                                creation, {}));
  }
  return items;
}

}  // namespace cvn::pricing::SubscriptionPriceWrites
