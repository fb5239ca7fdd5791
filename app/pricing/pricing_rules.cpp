/*
 * Turns pricing values into the texts that the pricing screen shows and the numbers its tables
 * sort by. The functions keep no state and don't call for any order. Those for numbers map
 * whatever cannot be ordered to -1, while the matching text functions show an absent value as a
 * word or a blank.
 */
#include "app/pricing/pricing_rules.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <QStringList>

#include "app/widgets/display_names.h"
#include "app/pricing/ppp_plan_rules.h"
#include "core/pricing/price_verification.h"

namespace cvn::app {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString pricingTabTitle(PricingTab tab) {
  switch (tab) {
    case PricingTab::ppp: return QStringLiteral("Purchasing Power");
    case PricingTab::current: return QStringLiteral("Current Prices");
    case PricingTab::subscriptions: return QStringLiteral("Subscriptions");
    case PricingTab::verify: return QStringLiteral("Verify");
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn when a new tab has no title.
  return {};
}

// Searches the titles themselves, so the two directions cannot drift apart; case and spaces must
// match exactly.
std::optional<PricingTab> pricingTabNamed(const QString& rawValue) {
  for (PricingTab tab : allPricingTabs) {
    if (pricingTabTitle(tab) == rawValue) return tab;
  }
  return std::nullopt;
}

QString currentPriceItemTitle(const pricing::PriceReport::Item& item) {
  if (item.kind == "app") return QStringLiteral("App price");
  return q(item.name) + " (" + q(item.productID.value_or(std::string())) + ")";
}

double priceNumber(const std::optional<std::string>& price) {
  if (!price) return -1;
  double value = 0;
  const char* end = price->data() + price->size();
  const auto [stop, error] = std::from_chars(price->data(), end, value);
  // Each test catches another input: "abc" and "1e999" give an error, "4.99x" stops before the
  // end, and "nan" parses without error but has no place in an order. A negative number such as
  // "-2.5" passes as it is.
  if (error != std::errc() || stop != end || std::isnan(value)) return -1;
  return value;
}

QString priceCellText(const std::optional<std::string>& price) {
  return price ? q(*price) : QStringLiteral("unpriced");
}

QString priceKindText(const std::optional<bool>& manual) {
  if (!manual) return {};
  return *manual ? QStringLiteral("Custom") : QStringLiteral("Apple automatic");
}

QString scheduledText(const std::optional<pricing::TerritoryPrice::Upcoming>& upcoming) {
  if (!upcoming) return {};
  return (upcoming->price ? q(*upcoming->price) : QStringLiteral("?")) + " from " + q(upcoming->startDate);
}

std::string equalizeTitle(std::string_view productID) { return "Equalize " + std::string(productID); }

std::string matchUSTitle(std::string_view productID) { return "Match US price for " + std::string(productID); }

QString subscriptionRowName(const pricing::PricedItem& item) {
  return q(item.name.empty() ? item.productID : item.name);
}

QString subscriptionRowCaption(const pricing::PricedItem& item) {
  return q(item.productID) + QStringLiteral(" \u00B7 ") + humanizedState(q(item.state.value_or(std::string())));
}

PlannedChange::Display subscriptionDisplay(std::string title, std::vector<std::string> notes) {
  PlannedChange::Display display;
  display.title = std::move(title);
  display.notes = std::move(notes);
  return display;
}

QString verifyHeaderText() {
  QStringList markets;
  // Read from the list in SubscriptionPricing, so the header follows it when a market is added or
  // removed.
  for (std::string_view code : pricing::SubscriptionPricing::sampleTerritories) markets << q(code);
  return "Reads live prices back and checks sample markets (" + markets.join(", ") +
         ") against the purchasing-power rule, independently of the planner.";
}

QString verifyKindText(pricing::PriceKind kind) {
  return kind == pricing::PriceKind::subscription ? QStringLiteral("Subscription") : QStringLiteral("In-app purchase");
}

double usPriceNumber(const std::optional<double>& usaPrice) {
  // A NaN compares false with every number, which would break the strict order a sort needs; as -1
  // it joins the absent prices.
  return usaPrice && !std::isnan(*usaPrice) ? *usaPrice : -1;
}

QString usPriceCellText(const std::optional<double>& usaPrice, const std::string& inLocale) {
  return usaPrice ? usdText(*usaPrice, inLocale) : QString();
}

QString verifyResultText(const std::vector<std::string>& issues) {
  if (issues.empty()) return QStringLiteral("Correct");
  QStringList parts;
  for (const std::string& issue : issues) parts << q(issue);
  return parts.join("; ");
}

}  // namespace cvn::app
