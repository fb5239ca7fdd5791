#pragma once
// PricedItem: one thing with a price: the app itself, an in-app purchase or an auto-renewable
// subscription. Its JSON form is stored inside saved plans, so its keys are fixed. Plain value;
// decoding throws api::DecodingError, nothing else throws.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/documents.h"
#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"
#include "core/api/product_records.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "core/pricing/price_kind.h"

namespace cvn::pricing {

struct PricedItem {
  PriceKind kind = PriceKind::app;
  std::string id{};         // the subscription's, in-app purchase's or app's resource id
  std::string productID{};  // "" when App Store Connect gives none; "(app price)" for the app
  std::string name{};       // the reference name, "" when none; "(app price)" for the app
  std::optional<std::string> state{};  // "APPROVED", "READY_FOR_SALE", ...; absent for the app

  static constexpr auto fields =
      api::fields(api::field("kind", &PricedItem::kind), api::field("id", &PricedItem::id),
                  api::field("product_id", &PricedItem::productID), api::field("name", &PricedItem::name),
                  api::field("state", &PricedItem::state));
  // {"kind", "id", "product_id", "name", "state" (only when present)}.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const PricedItem&, const PricedItem&) = default;

  // `state` is exactly "APPROVED" or "READY_FOR_SALE".
  bool isApprovedOrOnSale() const;

  // The priced items of an app from its catalog (its in-app purchases, and all groups'
  // subscriptions in catalog order, as the caller read them): the subscriptions first when
  // `includeSubscriptions`, then the in-app purchases, last the app's own price.
  static std::vector<PricedItem> list(std::string_view appID, bool includeSubscriptions,
                                      const std::vector<api::Resource<api::InAppPurchaseAttributes>>& iaps,
                                      const std::vector<api::Resource<api::SubscriptionAttributes>>& subscriptions);
  // The priced items of the app `appID` as App Store Connect lists them now, in the order above:
  // every page of its in-app purchases and, when `includeSubscriptions`, of its subscription
  // groups and then of each group's subscriptions, read one after another. The one read of an
  // app's priced items that the pricing tools share. Throws the client's api::ASCError unchanged
  // (invalidInput for an id that is not one path segment) and platform::CancellationError; no
  // partial list is returned.
  static std::vector<PricedItem> list(std::string_view appID, bool includeSubscriptions, client::ASCClient& client,
                                      std::stop_token stop);
  // The item of one subscription, one in-app purchase, or the app's own price.
  static PricedItem subscription(const api::Resource<api::SubscriptionAttributes>& resource);
  static PricedItem iap(const api::Resource<api::InAppPurchaseAttributes>& resource);
  static PricedItem app(std::string_view appID);
};

// The list reads of an app's catalog, 200 a page; ProductCatalog::load and the purchasing-power
// planner read them. Throw api::ASCError invalidInput for an id that is not one path segment.
namespace CatalogLists {
client::Endpoint inAppPurchases(std::string_view appID);
client::Endpoint subscriptionGroups(std::string_view appID);
client::Endpoint subscriptions(std::string_view groupID);
}  // namespace CatalogLists

}  // namespace cvn::pricing
