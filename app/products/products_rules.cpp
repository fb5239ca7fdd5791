/*
 * Turns products and plans into the texts the screen shows, and checks typed codes and redeem
 * addresses. Each function works from its arguments alone, so results depend on nothing done
 * before. The plan functions fill just the title and notes of a display and leave its other parts
 * at their defaults.
 */
#include "app/products/products_rules.h"

#include <algorithm>
#include <utility>

#include "app/widgets/display_names.h"

namespace cvn::app::ProductsTexts {

QString rowTitle(const products::ProductListing::Row& row) {
  return QString::fromStdString(row.name.empty() ? row.productID : row.name);
}

QString rowCaption(const products::ProductListing::Row& row) {
  // The price text is used as it comes, without rounding or reformatting: "4.99" gives "$4.99".
  const QString price = row.price ? QStringLiteral("$") + QString::fromStdString(*row.price) : QStringLiteral("no price");
  return humanizedState(QString::fromStdString(row.kind)) + QStringLiteral(" · ") + price + QStringLiteral(" · ") +
         humanizedState(QString::fromStdString(row.state));
}

QString usPrice(const products::ProductListing::Row& row) {
  return row.price ? QStringLiteral("$") + QString::fromStdString(*row.price) : QStringLiteral("Not set");
}

bool isOfferCode(std::string_view code) {
  // Compares plain ranges because the standard character tests depend on the locale and are
  // undefined for negative char values, which the bytes of "É" can be.
  const auto asciiAlphanumeric = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // The size counts bytes, which equals characters here because a text with any non-ASCII byte
  // fails anyway. The empty check is needed since all_of holds for an empty text.
  return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), asciiAlphanumeric);
}

std::optional<QUrl> redeemLink(const std::string& redeemURL) {
  // Strict mode rejects faulty text that the default mode would try to repair, such as a blank in
  // the host.
  const QUrl url(QString::fromStdString(redeemURL), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return url;
}

QString offerCodeExplanation(bool isSubscription) {
  // The 500 and the six months are fixed words, not read from a plan, so they have to be changed
  // by hand if the offers change.
  return isSubscription ? QStringLiteral("Creates a free-trial offer with this code for 500 redemptions, valid six months.")
                        : QStringLiteral("Creates a free offer with this code for 500 redemptions, valid six months.");
}

PlannedChange::Display productPlan(const products::AddProduct::Plan& plan) {
  PlannedChange::Display display;
  // A plan that carries an existing ID changes that product; without one it makes a new product.
  display.title = (plan.existingID ? "Update " : "Create ") + plan.name;
  display.notes = plan.warnings;
  return display;
}

PlannedChange::Display submission(const std::string& productID) {
  PlannedChange::Display display;
  display.title = "Submit " + productID + " for review";
  display.notes = {"This sends the product to Apple for App Review."};
  return display;
}

PlannedChange::Display offerCode(const std::string& code, const std::string& redeemURL) {
  PlannedChange::Display display;
  display.title = "Offer code " + code;
  display.notes = {"Redeem link once created: " + redeemURL};
  return display;
}

PlannedChange::Display deactivation(const std::string& code, std::vector<std::string> offerNames) {
  PlannedChange::Display display;
  display.title = "Deactivate offer code " + code;
  display.notes = std::move(offerNames);
  return display;
}

}  // namespace cvn::app::ProductsTexts
