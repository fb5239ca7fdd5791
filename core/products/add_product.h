#pragma once
// AddProduct: creating a new in-app purchase or auto-renewable subscription, or bringing an
// existing one up to date, from one request. Here: the request, how its kind is decided, the
// checks made before anything is read (kind, price, trial) and the texts they settle, the display
// name, and what the planner returns. Pure functions on plain values, callable from any thread;
// resolveKind and checkRequest throw api::ASCError invalidInput with a line that names the
// command-line option to use, nothing else here throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/version_state.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set.h"
#include "core/pricing/price_kind.h"

namespace cvn::products::AddProduct {

// What the products screen or `cvn` asks for. Fields in this order.
struct Request {
  std::string productID{};             // "com.tidepool.quillnote.pro.monthly"; names the kind when nothing else does
  std::optional<double> price{};       // the USA price in US dollars
  std::optional<std::string> type{};   // "consumable", "non_consumable", "subscription", ...
  std::optional<std::string> period{};  // "weekly", "monthly", "yearly" or "annual", any letter case
  std::optional<std::string> trial{};  // days ("7") or an offer duration word ("ONE_WEEK")
  bool noTrial = false;                // subscriptions: remove the existing introductory offers
  bool keepPrice = false;              // leave the price alone: none is required, none is planned
  api::Platform platform = api::Platform::iOS;
};

// The product's kind as decided from a request.
struct Kind {
  pricing::PriceKind kind = pricing::PriceKind::iap;  // iap or subscription, never app
  std::optional<std::string> iapType{};  // in-app purchases: "CONSUMABLE" or "NON_CONSUMABLE"
  std::optional<std::string> period{};   // "ONE_WEEK", "ONE_MONTH", "ONE_YEAR"; always set for a subscription
  friend bool operator==(const Kind&, const Kind&) = default;
};

// What the planner returns.
struct Plan {
  changes::ChangeSet changeSet{};
  Kind kind{};
  std::string name{};                         // displayName of the product ID
  std::optional<std::string> existingID{};    // the product of this product ID, when it exists
  std::optional<std::string> existingState{};  // its `state` as App Store Connect gave it
  std::vector<std::string> warnings{};
};

// What checkRequest settles before anything is read.
struct Checked {
  Kind kind{};
  std::optional<std::string> trial{};      // the offer duration of the trial, when one was asked for
  std::string name{};                      // displayName(productID)
  std::optional<std::string> priceText{};  // the price with two decimals ("4.50"), unless keepPrice
  friend bool operator==(const Checked&, const Checked&) = default;
};

// The step names of the special steps the planner writes.
inline constexpr std::string_view basePriceStep = changes::ChangeActions::basePrice;
inline constexpr std::string_view equalizeStep = changes::ChangeActions::equalize;
inline constexpr std::string_view introOffersStep = changes::ChangeActions::introOffers;

// Period word -> API period: "weekly" ONE_WEEK, "monthly" ONE_MONTH, "yearly" and "annual" ONE_YEAR.
const std::vector<std::pair<std::string_view, std::string_view>>& periods();

// The kind: the type word first, then the period word, then the words of the product ID
// ("monthly", "yearly", "annual", "weekly", then "lifetime", "forever"; the first word of that list
// found anywhere in the lower-cased ID decides). Refusals, in this order: "Unknown --type <type,
// lower-cased>; ...", "Unknown --period <period as given>; ...", "Cannot tell the product type
// from <product ID>; ...", "Subscription period not specified; ...".
Kind resolveKind(const Request& request);

// The checks of a request before anything is read, in this order, the first failure refusing it:
// the kind; unless keepPrice, a price that usaPriceText accepts ("A price is required unless
// --keep-price" when there is none); a trial that trialDuration reads ("Unknown trial <trial>; use
// 3, 7, ..., or THREE_DAYS, ..."). Then the display name and the price text.
Checked checkRequest(const Request& request);

// The price with exactly two decimals and no currency sign, whatever the process locale:
// 4.5 -> "4.50". For a finite price.
std::string priceText(double price);

// The highest USA customer price App Store Connect offers, in cents: $10000.00.
inline constexpr std::int64_t maxUSAPriceCents = 1'000'000;

// The price text of a USA price that can be planned, or ASCError invalidInput with one line: "Price
// inf is not a number; ..." (NaN and the infinities), "A price is required unless --keep-price" (0
// or less), "Price 0.001 is $0.00 in whole cents; ..." (a text of "0.00") and "Price 20000 is
// above $10000.00, the highest USA price App Store Connect offers; ..." (no point lies there; the
// nearest would be another price than the one planned).
std::string usaPriceText(double price);

// The last non-empty dot-separated part of the product ID with its first character upper-cased:
// "com.x.pro_monthly" -> "Pro_monthly", "com.x." -> "X"; an ID without such a part is its own name.
std::string displayName(std::string_view productID);

}  // namespace cvn::products::AddProduct
