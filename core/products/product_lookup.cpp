/*
 * Turns a ProductCatalog into the two forms its callers use. ProductRef copies the identity and
 * state of one matching product, so it does not depend on the catalog it came from. ProductListing
 * makes a row for each product and reads that product's prices as it goes, so its cost grows with
 * the number of products.
 */
#include "core/products/product_lookup.h"

#include <utility>

#include "core/api/asc_error.h"
#include "core/api/utc_day.h"
#include "core/pricing/price_reader.h"

namespace cvn::products {

api::OrderedJSON ProductRef::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  // setIf leaves the "state" key out when there is no state.
  json.set("kind", pricing::priceKindRawValue(kind)).set("id", id).set("productID", productID).setIf("state", state);
  return json;
}

// productId is optional, and an empty optional compares unequal to every string, so a record
// without an ID is passed over even when "" is asked for.
std::optional<ProductRef> ProductRef::find(const ProductCatalog& catalog, std::string_view productID) {
  for (const auto& subscription : catalog.allSubscriptions()) {
    if (subscription.attributes && subscription.attributes->productId == productID) {
      return ProductRef{pricing::PriceKind::subscription, subscription.id, std::string(productID),
                        subscription.attributes->state};
    }
  }
  for (const auto& iap : catalog.iaps) {
    if (iap.attributes && iap.attributes->productId == productID) {
      return ProductRef{pricing::PriceKind::iap, iap.id, std::string(productID), iap.attributes->state};
    }
  }
  return std::nullopt;
}

ProductRef ProductRef::resolve(std::string_view productID, std::string_view appID, client::ASCClient& client,
                               std::stop_token stop) {
  if (auto found = find(ProductCatalog::load(appID, client, std::move(stop)), productID)) return *found;
  throw api::ASCError::notFound("No subscription or IAP with product ID " + std::string(productID) + " on app " +
                                std::string(appID));
}

ProductListing ProductListing::load(std::string_view appID, client::ASCClient& client,
                                    std::chrono::system_clock::time_point date, std::stop_token stop) {
  const ProductCatalog catalog = ProductCatalog::load(appID, client, stop);
  // The day is worked out once, so all rows are priced for the same day even if the load runs past
  // midnight.
  const std::string day = api::UTCDay::string(date);
  ProductListing listing;
  listing.appID = std::string(appID);
  for (const auto& iap : catalog.iaps) {
    Row row;
    if (const auto& a = iap.attributes) {
      // This assigns the whole row and so resets price, which is why the price is set afterwards.
      // A record without attributes keeps its row with empty texts.
      row = {a->productId.value_or(""), a->name.value_or(""), a->inAppPurchaseType.value_or(""), a->state.value_or("")};
    }
    // Needs just the resource ID, so a price is read for records without attributes too.
    row.price = pricing::PriceReader::usaPriceText(pricing::PriceReader::inAppPurchasePrices(iap.id, client, day, stop));
    listing.iaps.push_back(std::move(row));
  }
  for (const auto& subscription : catalog.allSubscriptions()) {
    Row row;
    if (const auto& a = subscription.attributes) {
      row = {a->productId.value_or(""), a->name.value_or(""), a->subscriptionPeriod.value_or(""), a->state.value_or("")};
    }
    row.price = pricing::PriceReader::usaPriceText(
        pricing::PriceReader::subscriptionCurrentPrices(subscription.id, client, day, stop));
    listing.subscriptions.push_back(std::move(row));
  }
  return listing;
}

}  // namespace cvn::products
