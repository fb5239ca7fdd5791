#pragma once
// The texts and values of the pricing screen's tools, apart from the purchasing-power planner's
// (app/pricing/ppp_plan_rules.h): the tool switch's tabs, the current prices table's row values, the
// subscription tools' rows, titles and review display, and the verification table's values.
// Pure functions of their inputs, so the widgets only lay them out and the tables sort by exactly
// what they show. `inLocale` (an ICU id such as "en_US") stands in for the user's language in
// tests; empty means the user's. Thread-safe; nothing here throws.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/sheet/planned_change.h"
#include "core/pricing/price_kind.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_report.h"
#include "core/pricing/priced_item.h"
#include "core/pricing/subscription_pricing.h"

namespace cvn::app {

// The pricing screen's tools, in the switch's order.
enum class PricingTab { ppp, current, subscriptions, verify };
inline constexpr std::array<PricingTab, 4> allPricingTabs{PricingTab::ppp, PricingTab::current,
                                                          PricingTab::subscriptions, PricingTab::verify};
// The tab's raw value, which is also its segment's label: "Purchasing Power", "Current Prices",
// "Subscriptions", "Verify".
QString pricingTabTitle(PricingTab tab);
// The tab of exactly that raw value; none for any other text.
std::optional<PricingTab> pricingTabNamed(const QString& rawValue);

// ---- Current prices ----

// The item picker's option: "App price" for the app's own price whatever its name, else
// "<name> (<product ID>)", the product ID empty when absent.
QString currentPriceItemTitle(const pricing::PriceReport::Item& item);
// The price text read as a number: the whole text in the locale-independent decimal syntax; -1
// when absent, not a number or NaN (so the table's sort stays a strict order).
double priceNumber(const std::optional<std::string>& price);
// The price as App Store Connect gave it, or "unpriced".
QString priceCellText(const std::optional<std::string>& price);
// "Custom" for a manual price, "Apple automatic" for an automatic one, empty when unknown.
QString priceKindText(const std::optional<bool>& manual);
// "<price or ?> from <start date>"; empty without an upcoming price.
QString scheduledText(const std::optional<pricing::TerritoryPrice::Upcoming>& upcoming);

// ---- Subscription tools ----

// The marker of the running removal (the other tools run under the subscription's product ID).
inline constexpr char kPendingMarker[] = "pending";
inline constexpr char kRemovePendingTitle[] = "Remove pending subscription prices";
// "Equalize <product ID>" and "Match US price for <product ID>".
std::string equalizeTitle(std::string_view productID);
std::string matchUSTitle(std::string_view productID);

// A subscription row's first line: its name, or its product ID when the name is empty.
QString subscriptionRowName(const pricing::PricedItem& item);
// Its caption: "<product ID> · <state as display words>" (nothing after the dot without a state).
QString subscriptionRowCaption(const pricing::PricedItem& item);
// What the review sheet shows of a subscription tool's change set: the title and the notes
// (SubscriptionPricing::planNotes or pendingNote); no facts, cautions, details or follow-up (the
// tools do not reload after applying).
PlannedChange::Display subscriptionDisplay(std::string title, std::vector<std::string> notes);

// ---- Price verification ----

// "Reads live prices back and checks sample markets (IND, TUR, ...) against the purchasing-power
// rule, independently of the planner."
QString verifyHeaderText();
// "Subscription" for a subscription, "In-app purchase" for every other kind.
QString verifyKindText(pricing::PriceKind kind);
// The US price for sorting: -1 when absent or NaN.
double usPriceNumber(const std::optional<double>& usaPrice);
// The US price in US dollars as the locale writes it; empty when absent.
QString usPriceCellText(const std::optional<double>& usaPrice, const std::string& inLocale = {});
// "Correct" without issues, else the issues joined by "; ".
QString verifyResultText(const std::vector<std::string>& issues);

}  // namespace cvn::app
