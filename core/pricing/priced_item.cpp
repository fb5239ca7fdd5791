/*
 * Turns App Store Connect's records of an app into one flat list of priced items, and builds the
 * endpoints those records are read from. The list() that takes a client does the reading, then
 * hands the records to the other list(), which alone converts and orders them, so both give the
 * same order. Subscriptions and in-app purchases are converted by one shared template, while the
 * app's own item needs nothing but its id.
 */
#include "core/pricing/priced_item.h"

namespace cvn::pricing {

namespace {

constexpr std::string_view kAppPrice = "(app price)";

// Works for each attribute type that has an optional productId, an optional name and a state that
// fits the item's optional.
template <class A>
PricedItem productItem(PriceKind kind, const api::Resource<A>& product) {
  PricedItem item{kind, product.id, "", "", std::nullopt};
  // A resource without attributes still becomes an item, with its kind and id, empty texts and no
  // state, so it is listed rather than lost.
  if (product.attributes) {
    item.productID = product.attributes->productId.value_or("");
    item.name = product.attributes->name.value_or("");
    item.state = product.attributes->state;
  }
  return item;
}

}  // namespace

api::OrderedJSON PricedItem::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("kind", priceKindRawValue(kind)).set("id", id).set("product_id", productID).set("name", name);
  json.setIf("state", state);
  return json;
}

// An absent state equals neither text, so the app's own item gives false.
bool PricedItem::isApprovedOrOnSale() const { return state == "APPROVED" || state == "READY_FOR_SALE"; }

std::vector<PricedItem> PricedItem::list(std::string_view appID, bool includeSubscriptions,
                                         const std::vector<api::Resource<api::InAppPurchaseAttributes>>& iaps,
                                         const std::vector<api::Resource<api::SubscriptionAttributes>>& subscriptions) {
  std::vector<PricedItem> items;
  // The flag decides, not the vector: subscriptions passed in with the flag off are left out.
  if (includeSubscriptions) {
    for (const auto& resource : subscriptions) items.push_back(subscription(resource));
  }
  for (const auto& resource : iaps) items.push_back(iap(resource));
  // Added unconditionally, so the list is never empty: 2 subscriptions and 3 in-app purchases give
  // 6 items, an app without products gives 1.
  items.push_back(app(appID));
  return items;
}

std::vector<PricedItem> PricedItem::list(std::string_view appID, bool includeSubscriptions, client::ASCClient& client,
                                         std::stop_token stop) {
  const auto iaps = client.list<api::InAppPurchaseAttributes>(CatalogLists::inAppPurchases(appID), stop).data;
  std::vector<api::Resource<api::SubscriptionAttributes>> subscriptions;
  // The groups must be read first, as their ids address the subscription lists. An app with 3
  // groups takes 5 list calls in all: in-app purchases, groups, and one for each group.
  if (includeSubscriptions) {
    const auto groups = client.list<api::SubscriptionGroupAttributes>(CatalogLists::subscriptionGroups(appID), stop);
    for (const auto& group : groups.data) {
      auto inGroup = client.list<api::SubscriptionAttributes>(CatalogLists::subscriptions(group.id), stop).data;
      // Appending group by group keeps the catalog order; inGroup is not const so that its records
      // can be moved out.
      subscriptions.insert(subscriptions.end(), std::make_move_iterator(inGroup.begin()),
                           std::make_move_iterator(inGroup.end()));
    }
  }
  return list(appID, includeSubscriptions, iaps, subscriptions);
}

PricedItem PricedItem::subscription(const api::Resource<api::SubscriptionAttributes>& resource) {
  return productItem(PriceKind::subscription, resource);
}

PricedItem PricedItem::iap(const api::Resource<api::InAppPurchaseAttributes>& resource) {
  return productItem(PriceKind::iap, resource);
}

PricedItem PricedItem::app(std::string_view appID) {
  return PricedItem{PriceKind::app, std::string(appID), std::string(kAppPrice), std::string(kAppPrice), std::nullopt};
}

namespace CatalogLists {

namespace {

// The API returns every attribute by default, so no "fields" or "include" is asked for.
client::Endpoint relationshipList(std::string_view type, std::string_view id, std::string_view relationship) {
  client::checkPathSegment(id);  // an ID given or taken from an answer stays one path segment
  // For the id "123", inAppPurchases gives the path /v1/apps/123/inAppPurchasesV2 with limit=200.
  return client::Endpoint("/v1/" + std::string(type) + "/" + std::string(id) + "/" + std::string(relationship),
                          {{"limit", "200"}});
}

}  // namespace

client::Endpoint inAppPurchases(std::string_view appID) {
  return relationshipList("apps", appID, "inAppPurchasesV2");
}
client::Endpoint subscriptionGroups(std::string_view appID) {
  return relationshipList("apps", appID, "subscriptionGroups");
}
client::Endpoint subscriptions(std::string_view groupID) {
  return relationshipList("subscriptionGroups", groupID, "subscriptions");
}

}  // namespace CatalogLists

}  // namespace cvn::pricing
