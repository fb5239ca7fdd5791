#pragma once
// The product planner: AddProduct::plan turns one request into the "add-product" change set that
// creates the in-app purchase or subscription when the app has none with that product ID, and then
// brings it up to the request: English listing text, USA price, availability in every territory,
// App Review screenshot, and for a subscription its group, the other territories' prices and the
// free trial. It reads what exists and plans only what is missing or different; nothing is written
// while planning. The "base-price", "equalize" and "intro-offers" items run the steps of
// product_steps.h when the plan is applied, "review-screenshot" the uploads' step. Stateless; reads
// run one after another. Throws api::ASCError (the request's refusals before any read, then the
// client's errors of the catalog, territory, price and introductory-offer reads) and
// platform::CancellationError.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/pricing/price_kind.h"
#include "core/products/add_product.h"

namespace cvn::products::AddProduct {

// What exists of a product, for planning only what is missing.
struct ProductFacts {
  bool hasAvailability = false;
  bool hasReviewScreenshot = false;
  std::optional<double> usaPrice{};  // the USA price in force today
  int pricedTerritories = 0;         // territories with a price in force today
  friend bool operator==(const ProductFacts&, const ProductFacts&) = default;
};

// The facts of an existing product (nothing read, all absent, without an ID). A failed
// availability or review-screenshot read counts as none; the price read's errors are thrown.
ProductFacts productFacts(pricing::PriceKind kind, const std::optional<std::string>& existingID,
                          client::ASCClient& client, std::string_view today, std::stop_token stop);

// Whether the product lacks an "en-US" localization: true without an ID (nothing read) and when
// the read fails (cancellation excepted).
bool needsEnglishLocalization(pricing::PriceKind kind, const std::optional<std::string>& existingID,
                              client::ASCClient& client, std::stop_token stop);

// The item with the payload member "independent" set to true, when its payload is a JSON object.
changes::ChangeItem markIndependent(changes::ChangeItem item);

// The plan of `request` for the app: checkRequest first (nothing is read before its refusals),
// then the app's product catalog, the territories, the product's facts and, for a yearly
// subscription without trial options, its introductory offers. See the file comment.
Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, const Request& request,
          std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::products::AddProduct
