#pragma once
// ProductRef: one product of an app (an auto-renewable subscription or an in-app purchase) found
// by the product ID a user typed, as the offer-code, win-back and submission planners need it; and
// ProductListing: an app's products with their state and the USA price in force on a day, as the
// products screen and `cvn products` show them. Plain values; resolve and load only read, one
// request after another, and throw api::ASCError (the not-found refusal and the client's errors,
// unchanged) and platform::CancellationError.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/client/asc_client.h"
#include "core/pricing/price_kind.h"
#include "core/products/product_catalog.h"

namespace cvn::products {

struct ProductRef {
  pricing::PriceKind kind = pricing::PriceKind::subscription;  // subscription or iap, never app
  std::string id{};                  // the resource ID
  std::string productID{};           // as asked for (the match is exact)
  std::optional<std::string> state{};  // "READY_TO_SUBMIT", ...; absent when App Store Connect gives none

  // Its JSON keeps the field names: {"kind", "id", "productID", "state" (when present)}.
  static constexpr auto fields =
      api::fields(api::field("kind", &ProductRef::kind), api::field("id", &ProductRef::id),
                  api::field("productID", &ProductRef::productID), api::field("state", &ProductRef::state));
  api::OrderedJSON toJSON() const;
  friend bool operator==(const ProductRef&, const ProductRef&) = default;

  // The first subscription (groups in catalog order) whose productId equals `productID` exactly,
  // else the first such in-app purchase, from one read of the app's catalog. notFound "No
  // subscription or IAP with product ID <productID> on app <appID>" when there is none.
  static ProductRef resolve(std::string_view productID, std::string_view appID, client::ASCClient& client,
                            std::stop_token stop);
  // The same search in a catalog read already; nullopt when nothing matches.
  static std::optional<ProductRef> find(const ProductCatalog& catalog, std::string_view productID);
};

struct ProductListing {
  struct Row {
    std::string productID{};  // "" when App Store Connect gives none
    std::string name{};
    std::string kind{};   // the in-app purchase type or the subscription period
    std::string state{};
    std::optional<std::string> price{};  // the USA price in force (else the first price found)

    static constexpr auto fields =
        api::fields(api::field("product_id", &Row::productID), api::field("name", &Row::name),
                    api::field("kind", &Row::kind), api::field("state", &Row::state), api::field("price", &Row::price));
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::string appID{};
  std::vector<Row> iaps{};           // catalog order
  std::vector<Row> subscriptions{};  // groups in catalog order, each group's in order

  static constexpr auto fields =
      api::fields(api::field("app_id", &ProductListing::appID), api::field("iaps", &ProductListing::iaps),
                  api::field("subscriptions", &ProductListing::subscriptions));
  friend bool operator==(const ProductListing&, const ProductListing&) = default;

  // The app's catalog, then each product's prices in force on the UTC day of `date`, one product
  // after another. The first failed read ends the load.
  static ProductListing load(std::string_view appID, client::ASCClient& client,
                             std::chrono::system_clock::time_point date, std::stop_token stop);
};

}  // namespace cvn::products
