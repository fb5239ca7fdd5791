#pragma once
// What the products screen and its detail pane show of a product and of the plans they hand to
// review: a row's two lines, the US price, whether a typed offer code may be planned, and each
// plan's title and notes. Pure functions over values; thread-safe; nothing throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QUrl>

#include "app/sheet/planned_change.h"
#include "core/products/add_product.h"
#include "core/products/product_lookup.h"

namespace cvn::app::ProductsTexts {

// The row's name, else its product ID.
QString rowTitle(const products::ProductListing::Row& row);
// "<kind> · $<price> · <state>" with kind and state as display words; "no price" without a price.
QString rowCaption(const products::ProductListing::Row& row);
// "$" + the price, else "Not set".
QString usPrice(const products::ProductListing::Row& row);

// Whether the whole text, as typed, is 1 to 64 ASCII letters and digits.
bool isOfferCode(std::string_view code);

// The page a custom code's "Redeem Link" opens: its redeem URL when the text parses strictly as
// an absolute address with a host; none otherwise (the row then offers no link).
std::optional<QUrl> redeemLink(const std::string& redeemURL);

// The explanation under the new-code row.
QString offerCodeExplanation(bool isSubscription);

// The plans' titles and notes (the follow-up, if any, is the caller's).
PlannedChange::Display productPlan(const products::AddProduct::Plan& plan);
PlannedChange::Display submission(const std::string& productID);
PlannedChange::Display offerCode(const std::string& code, const std::string& redeemURL);
PlannedChange::Display deactivation(const std::string& code, std::vector<std::string> offerNames);

}  // namespace cvn::app::ProductsTexts
