/*
 * Builds the price report by running the price reader once for the app and once for each product
 * that passes the filter, then narrowing the result to the wanted territories. The reads run one
 * after another with the same day text and stop token, and an error from one of them ends the
 * report with no partial result. The two toJSON methods turn the finished report into ordered
 * JSON.
 */
#include "core/pricing/price_report.h"

#include "core/api/asc_error.h"
#include "core/api/utc_day.h"
#include "core/platform/text.h"

namespace cvn::pricing {

api::OrderedJSON PriceReport::Item::toJSON() const {
  api::OrderedJSON list = api::OrderedJSON::array();
  for (const TerritoryPrice& price : territories) list.push(price.toJSON());
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("kind", kind).setIf("product_id", productID).set("name", name).set("territories", std::move(list));
  return json;
}

api::OrderedJSON PriceReport::toJSON() const {
  api::OrderedJSON list = api::OrderedJSON::array();
  for (const Item& item : items) list.push(item.toJSON());
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("app_id", appID).set("items", std::move(list));
  return json;
}

namespace PriceReader {

namespace {

template <class A>
bool passes(const api::Resource<A>& product, const std::optional<std::string>& filter) {
  if (!filter) return true;
  // A product without attributes or without a product ID can never match a filter, though it is
  // listed when there is none.
  return product.attributes && product.attributes->productId &&
         platform::canonicallyEqual(*product.attributes->productId, *filter);
}

template <class A>
PriceReport::Item productItem(std::string kind, const api::Resource<A>& product, std::vector<TerritoryPrice> prices) {
  PriceReport::Item item;
  item.kind = std::move(kind);
  // Without attributes the ID stays absent and the name stays empty, but the item keeps its
  // prices.
  if (product.attributes) {
    item.productID = product.attributes->productId;
    item.name = product.attributes->name.value_or("");
  }
  item.territories = std::move(prices);
  return item;
}

}  // namespace

PriceReport report(std::string_view appID, const std::vector<IAPResource>& iaps,
                   const std::vector<SubscriptionResource>& subscriptions,
                   const std::optional<std::string>& productFilter,
                   const std::optional<std::set<std::string>>& territories, client::ASCClient& client,
                   std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Worked out once, so every item is priced for the same day.
  const std::string day = api::UTCDay::string(now);
  PriceReport result;
  result.appID = std::string(appID);
  if (!productFilter) {
    result.items.push_back(PriceReport::Item{"app", std::nullopt, "App price", appPrices(appID, client, day, stop)});
  }
  for (const IAPResource& iap : iaps) {
    // Checked before the read, so a product that is filtered out costs no request.
    if (!passes(iap, productFilter)) continue;
    result.items.push_back(productItem("iap", iap, inAppPurchasePrices(iap.id, client, day, stop)));
  }
  for (const SubscriptionResource& subscription : subscriptions) {
    if (!passes(subscription, productFilter)) continue;
    result.items.push_back(
        productItem("subscription", subscription, subscriptionCurrentPrices(subscription.id, client, day, stop)));
  }
  // Narrowing happens after the reads and removes territories only. An item left with none stays
  // in the report.
  if (territories) {
    for (PriceReport::Item& item : result.items) {
      std::erase_if(item.territories,
                    [&](const TerritoryPrice& price) { return !territories->contains(price.territory); });
    }
  }
  // Without a filter the app item is present, so only a filter can leave the list empty. A
  // matching product whose territories were all removed does not end up here.
  if (productFilter && result.items.empty()) {
    throw api::ASCError::notFound("No subscription or IAP with productId '" + *productFilter + "'");
  }
  return result;
}

}  // namespace PriceReader

}  // namespace cvn::pricing
