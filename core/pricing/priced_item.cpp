#include "core/pricing/priced_item.h"

namespace cvn::pricing {

namespace {

constexpr std::string_view kAppPrice = "(app price)";

template <class A>
PricedItem productItem(PriceKind kind, const api::Resource<A>& product) {
  PricedItem item{kind, product.id, "", "", std::nullopt};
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

bool PricedItem::isApprovedOrOnSale() const { return state == "APPROVED" || state == "READY_FOR_SALE"; }

std::vector<PricedItem> PricedItem::list(std::string_view appID, bool includeSubscriptions,
                                         const std::vector<api::Resource<api::InAppPurchaseAttributes>>& iaps,
                                         const std::vector<api::Resource<api::SubscriptionAttributes>>& subscriptions) {
  std::vector<PricedItem> items;
  if (includeSubscriptions) {
    for (const auto& subscription : subscriptions) items.push_back(productItem(PriceKind::subscription, subscription));
  }
  for (const auto& iap : iaps) items.push_back(productItem(PriceKind::iap, iap));
  items.push_back(PricedItem{PriceKind::app, std::string(appID), std::string(kAppPrice), std::string(kAppPrice),
                             std::nullopt});
  return items;
}

}  // namespace cvn::pricing
