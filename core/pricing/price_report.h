#pragma once
// The price report: today's prices of an app and of its products, one item for the app's own
// price, one per in-app purchase and one per subscription, each with one TerritoryPrice per
// territory; optionally narrowed to one product and to a set of territories. Read with the price
// reader, one read after another; plain values. report() throws api::ASCError (the reads' errors
// unchanged, notFound for a product filter that matches nothing) and platform::CancellationError.

#include <chrono>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/documents.h"
#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"
#include "core/api/product_records.h"
#include "core/client/asc_client.h"
#include "core/pricing/price_reader.h"

namespace cvn::pricing {

struct PriceReport {
  struct Item {
    std::string kind{};                      // "app", "iap" or "subscription"
    std::optional<std::string> productID{};  // absent for the app item and products without one
    std::string name{};                      // "App price" for the app item
    std::vector<TerritoryPrice> territories{};  // ascending by territory code

    static constexpr auto fields =
        api::fields(api::field("kind", &Item::kind), api::field("product_id", &Item::productID),
                    api::field("name", &Item::name), api::field("territories", &Item::territories));
    // {"kind", "product_id" (only when present), "name", "territories"}.
    api::OrderedJSON toJSON() const;
    friend bool operator==(const Item&, const Item&) = default;
  };

  std::string appID{};
  std::vector<Item> items{};

  static constexpr auto fields =
      api::fields(api::field("app_id", &PriceReport::appID), api::field("items", &PriceReport::items));
  // {"app_id", "items"}.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const PriceReport&, const PriceReport&) = default;
};

namespace PriceReader {

using IAPResource = api::Resource<api::InAppPurchaseAttributes>;
using SubscriptionResource = api::Resource<api::SubscriptionAttributes>;

// The report of the app `appID` on the UTC day of `now`, over its catalog's in-app purchases and
// subscriptions (all groups' subscriptions in catalog order), which the caller has read. Without a
// product filter the app item comes first; with one, only products whose productId equals it get
// an item and the app's schedule is not read. With `territories`, every item keeps only those
// territories.
PriceReport report(std::string_view appID, const std::vector<IAPResource>& iaps,
                   const std::vector<SubscriptionResource>& subscriptions,
                   const std::optional<std::string>& productFilter,
                   const std::optional<std::set<std::string>>& territories, client::ASCClient& client,
                   std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace PriceReader

}  // namespace cvn::pricing
