/*
 * Settles a product request into plain values: checkRequest decides the kind, then the price text,
 * then the trial, then the display name, and the first value it cannot accept ends the run with an
 * ASCError. The kind comes from resolveKind, which prefers explicit words and falls back on words
 * inside the product ID. The price is judged by its two-decimal text, so what is accepted is what
 * is later shown. The only state is two constant word tables, built on first use.
 */
#include "core/products/add_product.h"

#include <cmath>
#include <string>

#include "core/api/asc_error.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/pricing/price_text.h"
#include "core/products/product_actions.h"

namespace cvn::products::AddProduct {

namespace {

using api::ASCError;
using pricing::PriceKind;

// The words of a product ID that tell its kind, in the order they are tried.
struct IDWord {
  std::string_view word;
  Kind kind;
};

const std::vector<IDWord>& idWords() {
  // A string holding both "monthly" and "lifetime" takes the earlier row, so moving rows changes
  // which kind an ID gets.
  static const std::vector<IDWord> words = {
      {"monthly", {PriceKind::subscription, std::nullopt, "ONE_MONTH"}},
      {"yearly", {PriceKind::subscription, std::nullopt, "ONE_YEAR"}},
      {"annual", {PriceKind::subscription, std::nullopt, "ONE_YEAR"}},
      {"weekly", {PriceKind::subscription, std::nullopt, "ONE_WEEK"}},
      {"lifetime", {PriceKind::iap, "NON_CONSUMABLE", std::nullopt}},
      {"forever", {PriceKind::iap, "NON_CONSUMABLE", std::nullopt}},
  };
  return words;
}

// The kind of the first word of idWords found in the lower-cased product ID; with
// `subscriptionsOnly`, only the period words are tried.
std::optional<Kind> kindFromProductID(std::string_view productID, bool subscriptionsOnly) {
  const std::string lowered = platform::lowercased(productID);
  for (const IDWord& candidate : idWords()) {
    // Without this skip a subscription named "com.x.lifetime" would match a row that has no
    // period.
    if (subscriptionsOnly && candidate.kind.kind != PriceKind::subscription) continue;
    // A plain substring search with no word boundary: "pro_monthly2" matches "monthly".
    if (lowered.find(candidate.word) != std::string::npos) return candidate.kind;
  }
  return std::nullopt;
}

// The length of the UTF-8 sequence that begins with `lead` (1 for a byte that begins none).
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  // 0xC0 and 0xC1 can begin no valid sequence and 0x80 to 0xBF only continue one, so they all
  // count as single bytes.
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& periods() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"weekly", "ONE_WEEK"}, {"monthly", "ONE_MONTH"}, {"yearly", "ONE_YEAR"}, {"annual", "ONE_YEAR"}};
  return table;
}

Kind resolveKind(const Request& request) {
  // 1. The type word.
  std::optional<Kind> typed;
  if (request.type) {
    const std::string type = platform::lowercased(*request.type);
    if (type == "consumable") {
      typed = Kind{PriceKind::iap, "CONSUMABLE", std::nullopt};
    } else if (type == "non_consumable" || type == "non-consumable" || type == "nonconsumable") {
      typed = Kind{PriceKind::iap, "NON_CONSUMABLE", std::nullopt};
    } else if (type == "subscription" || type == "sub") {
      // The period stays empty here and is filled, or refused, in step 3.
      typed = Kind{PriceKind::subscription, std::nullopt, std::nullopt};
    } else {
      throw ASCError::invalidInput("Unknown --type " + type + "; use consumable, non_consumable or subscription");
    }
  }
  // 2. The period word.
  std::optional<std::string> period;
  if (request.period) {
    const std::string word = platform::lowercased(*request.period);
    // The names are distinct, so at most one row matches although the loop runs to its end.
    for (const auto& [name, apiPeriod] : periods()) {
      if (name == word) period = std::string(apiPeriod);
    }
    if (!period) {
      throw ASCError::invalidInput("Unknown --period " + *request.period + "; use weekly, monthly or yearly");
    }
    // A period alone means a subscription: "com.x.lifetime" with "monthly" becomes a monthly
    // subscription and its ID is not searched.
    if (!typed) typed = Kind{PriceKind::subscription, std::nullopt, std::nullopt};
  }
  // 3. The result.
  if (!typed) {
    // The table's subscription rows all carry a period, so this early return still yields a
    // complete kind.
    if (auto kind = kindFromProductID(request.productID, false)) return *kind;
    throw ASCError::invalidInput("Cannot tell the product type from " + request.productID +
                                 "; pass --type consumable, non_consumable or subscription");
  }
  Kind kind = *typed;
  if (kind.kind == PriceKind::iap) {
    // A period given with an in-app purchase is kept, not refused: "consumable" with "weekly"
    // carries ONE_WEEK.
    kind.period = period;
    return kind;
  }
  if (period) {
    kind.period = period;
  } else if (auto fromID = kindFromProductID(request.productID, true)) {
    kind.period = fromID->period;
  } else {
    throw ASCError::invalidInput("Subscription period not specified; pass --period weekly, monthly or yearly");
  }
  return kind;
}

Checked checkRequest(const Request& request) {
  Checked checked;
  checked.kind = resolveKind(request);
  std::optional<std::string> checkedPrice;
  // With keepPrice even a NaN or negative price passes, because it is never looked at.
  if (!request.keepPrice) {
    if (!request.price) throw ASCError::invalidInput("A price is required unless --keep-price");
    checkedPrice = usaPriceText(*request.price);
  }
  // Runs whatever the kind is, so a bad trial also refuses an in-app purchase.
  if (request.trial) {
    checked.trial = ProductActions::trialDuration(*request.trial);
    if (!checked.trial) {
      std::vector<std::string> words(ProductActions::offerDurations.begin(), ProductActions::offerDurations.end());
      throw ASCError::invalidInput("Unknown trial " + *request.trial + "; use 3, 7, 14, 30, 60, 90, 180, 365 or " +
                                   platform::joined(words, ", "));
    }
  }
  checked.name = displayName(request.productID);
  checked.priceText = std::move(checkedPrice);
  return checked;
}

std::string priceText(double price) { return platform::formatFixed(price, 2); }

std::string usaPriceText(double price) {
  // Must come before the comparison with zero: NaN would fail that one and be reported as a
  // missing price, and positive infinity would pass it.
  if (!std::isfinite(price)) {
    throw ASCError::invalidInput(std::string("Price ") + (std::isnan(price) ? "nan" : price < 0 ? "-inf" : "inf") +
                                 " is not a number; give --price the USA price in dollars, such as 4.99");
  }
  if (!(price > 0)) throw ASCError::invalidInput("A price is required unless --keep-price");
  std::string text = priceText(price);
  // The text is what the plan shows and the step is given: it decides, not the unrounded number.
  const std::optional<double> rounded = pricing::readPrice(text);
  // Counting cents from the text makes rounding decide: 0.006 becomes "0.01" and passes as 1 cent,
  // and 10000.004 becomes "10000.00" and passes at the limit.
  const std::optional<std::int64_t> cents = rounded ? pricing::priceCents(*rounded) : std::nullopt;
  if (cents && *cents == 0) {
    throw ASCError::invalidInput("Price " + platform::formatDouble(price) +
                                 " is $0.00 in whole cents; give --price 0.01 or more");
  }
  // A text that gives no cent count is refused as too high as well, so no price leaves here
  // unmeasured.
  if (!cents || *cents > maxUSAPriceCents) {
    throw ASCError::invalidInput("Price " + platform::formatDouble(price) + " is above $" +
                                 priceText(static_cast<double>(maxUSAPriceCents) / 100) +
                                 ", the highest USA price App Store Connect offers; give a lower --price");
  }
  return text;
}

std::string displayName(std::string_view productID) {
  std::string_view last;
  // Walks the dots from left to right, keeping the latest non-empty part. For "com.x." the parts
  // are "com", "x" and an empty one, so "x" stays. Without a further dot, end is the size and the
  // next start lies past it, which stops the loop.
  for (std::size_t start = 0; start <= productID.size();) {
    const std::size_t end = std::min(productID.find('.', start), productID.size());
    if (end > start) last = productID.substr(start, end - start);
    start = end + 1;
  }
  // Covers "" and "...", and keeps front() below from being called on an empty view.
  if (last.empty()) return std::string(productID);
  // The whole first character must be upper-cased together: "é" takes two bytes. The cap keeps a
  // sequence cut off at the end of the ID within bounds.
  const std::size_t first = std::min(sequenceLength(static_cast<unsigned char>(last.front())), last.size());
  return platform::uppercased(last.substr(0, first)) + std::string(last.substr(first));
}

}  // namespace cvn::products::AddProduct
