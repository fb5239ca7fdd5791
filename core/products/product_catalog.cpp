/*
 * Builds an app's catalog from a chain of list requests and searches it by product ID. The group
 * records supply the IDs that the subscription requests need, and an exception from any request
 * leaves load() before the local catalog is returned. product() walks the finished value without
 * the network, while resolve() goes the other way, from a product ID to the app that owns it, and
 * needs no catalog.
 */
#include "core/products/product_catalog.h"

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/platform/text.h"
#include "core/pricing/priced_item.h"

namespace cvn::products {

namespace {

using client::AppRef;
using client::ASCClient;
namespace AppResolver = client::AppResolver;

// A record without attributes or without a productId matches nothing, not even an empty
// `productID`.
template <class A>
bool hasProductID(const api::Resource<A>& resource, std::string_view productID) {
  return resource.attributes && resource.attributes->productId &&
         platform::canonicallyEqual(*resource.attributes->productId, productID);
}

}  // namespace

ProductCatalog ProductCatalog::load(std::string_view appID, ASCClient& client, std::stop_token stop) {
  ProductCatalog catalog;
  catalog.iaps = client.list<api::InAppPurchaseAttributes>(pricing::CatalogLists::inAppPurchases(appID), stop).data;
  auto groups = client.list<api::SubscriptionGroupAttributes>(pricing::CatalogLists::subscriptionGroups(appID), stop);
  catalog.groups.reserve(groups.data.size());
  for (auto& group : groups.data) {
    auto subscriptions =
        client.list<api::SubscriptionAttributes>(pricing::CatalogLists::subscriptions(group.id), stop);
    // The group record is moved only now because its id was still needed for the request above.
    catalog.groups.push_back(Group{std::move(group), std::move(subscriptions.data)});
  }
  return catalog;
}

std::vector<ProductCatalog::Subscription> ProductCatalog::allSubscriptions() const {
  std::vector<Subscription> all;
  for (const auto& group : groups) all.insert(all.end(), group.subscriptions.begin(), group.subscriptions.end());
  return all;
}

std::optional<ProductCatalog::Product> ProductCatalog::product(std::string_view productID) const {
  // Subscriptions first: a product ID that both kinds carry names the subscription.
  for (const auto& group : groups) {
    for (const auto& subscription : group.subscriptions) {
      if (hasProductID(subscription, productID)) return Product::subscription(subscription);
    }
  }
  for (const auto& iap : iaps) {
    if (hasProductID(iap, productID)) return Product::iap(iap);
  }
  return std::nullopt;
}

namespace ProductResolver {

AppRef resolve(std::string_view productID, const std::optional<std::string>& appQuery, ASCClient& client,
               std::stop_token stop) {
  if (appQuery) return AppResolver::resolve(*appQuery, client, std::move(stop));
  // Checked before the apps are listed, so an ID such as "acme.coins", which yields no candidate,
  // is refused without a request.
  if (AppResolver::bundleIDCandidates(productID).empty())
    throw api::ASCError::invalidInput("Cannot derive a bundle ID from product ID '" + std::string(productID) +
                                      "'; pass --app");
  if (auto app = AppResolver::appOwningProduct(AppResolver::apps(client, std::move(stop)), productID)) return *app;
  throw api::ASCError::notFound("No app found matching product ID '" + std::string(productID) + "'");
}

}  // namespace ProductResolver

}  // namespace cvn::products
