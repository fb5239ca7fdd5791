/*
 * Turns the product steps' intentions into App Store Connect requests and reads trial lengths and
 * price points for them. Every write goes through a request with the shared time-out: the POSTs by
 * way of the local post helper, the DELETE directly. Failure is handled in two layers:
 * usaPricePoints and postSubscriptionPrice throw, while priceTerritory wraps the latter and
 * returns a text, and the two introductory offer functions reduce a failure to a flag or a
 * territory code. Cancellation passes through both layers. No state is kept between calls.
 */
#include "core/products/product_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/api/product_records.h"
#include "core/changes/apply_support.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/pricing/price_text.h"
#include "core/pricing/subscription_price_writes.h"

namespace cvn::products::ProductActions {

namespace {

using api::ASCError;
using api::JSONValue;
using api::linkTo;

// The client's answer is dropped, so callers learn of a failure through the exception alone.
void post(std::string_view path, const JSONValue& body, client::ASCClient& client, std::stop_token stop) {
  client.write("POST", client::Endpoint(std::string(path)), body, writeTimeout, std::move(stop));
}

}  // namespace

std::optional<std::string> trialDuration(std::string_view text) {
  const std::string trimmed = platform::trimWhitespace(text);
  const std::string upper = platform::uppercased(trimmed);
  // Duration names are tried before numbers, and the result is the table's spelling, not the
  // caller's.
  for (std::string_view duration : offerDurations) {
    if (upper == duration) return std::string(duration);
  }
  // A whole number of days: an optional sign, then digits only.
  std::string_view digits = trimmed;
  bool negative = false;
  // At most one sign is taken off: "+7" reads as 7 and gives ONE_WEEK, "-7" is remembered as
  // negative and refused below, and "+" alone or "+-7" fails the digit check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> days = platform::parseInt64(digits);  // nullopt on overflow
  if (!days || negative) return std::nullopt;  // no trial lasts a negative number of days
  // Lengths match exactly and are never rounded: 30 gives ONE_MONTH, while 31 falls through to
  // nullopt.
  static constexpr std::pair<std::int64_t, std::string_view> table[] = {
      {3, "THREE_DAYS"},    {7, "ONE_WEEK"},      {14, "TWO_WEEKS"},   {30, "ONE_MONTH"},
      {60, "TWO_MONTHS"},   {90, "THREE_MONTHS"}, {180, "SIX_MONTHS"}, {365, "ONE_YEAR"}};
  for (const auto& [count, duration] : table) {
    if (*days == count) return std::string(duration);
  }
  return std::nullopt;
}

USAPricePoint usaPricePoints(pricing::PriceKind kind, std::string_view productID, double target,
                             client::ASCClient& client, std::stop_token stop) {
  // Must come before the ID is joined into the path below, where a slash would address another
  // resource.
  client::checkPathSegment(productID);
  // Distances are taken in whole cents: in dollars as doubles, 1.24 would not lie halfway between
  // 1.19 and 1.29, and every point would be equally far from 1e30.
  const std::optional<std::int64_t> targetCents = pricing::priceCents(std::clamp(target, -1e12, 1e12));
  // std::clamp returns NaN unchanged, so that is the target left without a cent value here;
  // infinity has already become 1e12. Throwing at this point also spares the read of the price
  // points.
  if (!targetCents) throw ASCError::invalidInput("The price to match is not a number");
  const std::string path = kind == pricing::PriceKind::iap
                               ? "/v2/inAppPurchases/" + std::string(productID) + "/pricePoints"
                               : "/v1/subscriptions/" + std::string(productID) + "/pricePoints";
  const auto points = client.list<api::PricePointAttributes>(
      client::Endpoint(path, {{"filter[territory]", "USA"}, {"limit", "200"}}), std::move(stop));
  // A price asked for is a paid one: the free point is no nearer match for it, however close.
  const bool paid = target > 0;
  // bestDistance means something only once best is set, which is why the comparison below asks for
  // best first.
  std::optional<USAPricePoint> best;
  std::int64_t bestDistance = 0;
  // Records that some price could be read, even if it was then skipped as free; it picks between
  // the two not-found messages at the end.
  bool readable = false;
  for (const auto& point : points.data) {
    if (!point.attributes || !point.attributes->customerPrice) continue;
    const std::optional<double> price = pricing::readPrice(*point.attributes->customerPrice);
    const std::optional<std::int64_t> cents = price ? pricing::priceCents(*price) : std::nullopt;
    if (!cents) continue;
    readable = true;
    // Comes after readable is set, so a product with nothing but a free point is reported as
    // having no paid points. With a target of 0.14, a point at 0.00 would otherwise win by 14
    // cents against 15 for one at 0.29.
    if (paid && *cents <= 0) continue;
    // Strictly nearer replaces: of equally near points the first listed stays.
    const std::int64_t distance = *cents > *targetCents ? *cents - *targetCents : *targetCents - *cents;
    if (!best || distance < bestDistance) {
      // The distance is judged in cents, but the price handed back is the value as read, in
      // dollars.
      best = USAPricePoint{point.id, *price};
      bestDistance = distance;
    }
  }
  if (!best) {
    throw ASCError::notFound((readable ? "No paid USA price points for product " : "No USA price points for product ") +
                             std::string(productID));
  }
  return *best;
}

JSONValue subscriptionPriceBody(const std::optional<std::string>& startDate, std::string_view subscriptionID,
                                std::string_view pricePointID, std::string_view territory) {
  return pricing::SubscriptionPriceWrites::priceBody(startDate, subscriptionID, pricePointID, territory);
}

void postSubscriptionPrice(std::string_view subscriptionID, std::string_view territory, std::string_view pricePointID,
                           const std::optional<std::string>& startDate, client::ASCClient& client,
                           std::stop_token stop) {
  static constexpr std::string_view path = "/v1/subscriptionPrices";
  std::optional<std::string> retryDate;
  try {
    // The token is copied here, not moved, because the second send still needs it.
    post(path, subscriptionPriceBody(startDate, subscriptionID, pricePointID, territory), client, stop);
    return;
  } catch (const ASCError& error) {
    // Only an answer from the API can name a date; any other kind of error goes up unchanged,
    // without a second request.
    if (error.kind() != ASCError::Kind::api) throw;
    for (const api::ASCAPIError& object : error.errors()) {
      // The first error object that names a date decides; the ones after it are not looked at.
      if ((retryDate = changes::retryDate(object.detail))) break;
    }
    // Still inside the handler, so this rethrows the first error. The second send stands outside
    // the try, which lets its own error leave directly and keeps the total at two requests.
    if (!retryDate) throw;
  }
  // App Store Connect named the first day it accepts: once more from that day.
  post(path, subscriptionPriceBody(retryDate, subscriptionID, pricePointID, territory), client, std::move(stop));
}

std::optional<std::string> priceTerritory(std::string_view subscriptionID, std::string_view territory,
                                          std::string_view pricePointID, const std::optional<std::string>& startDate,
                                          client::ASCClient& client, std::stop_token stop) {
  // Handlers are tried in order, so cancellation has to be caught ahead of the general one;
  // otherwise a cancelled run could be reported as one territory's failure.
  try {
    postSubscriptionPrice(subscriptionID, territory, pricePointID, startDate, client, std::move(stop));
    return std::nullopt;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    // Comes before the message is built, so that running out of memory ends the apply instead of
    // being listed as a refused territory.
    platform::passOutOfMemory();
    return std::string(territory) + ": " + error.what();
  }
}

bool deleteIntroOffer(std::string_view offerID, client::ASCClient& client, std::stop_token stop) {
  // The ID check sits inside the try, so a malformed ID counts as a failed removal and does not
  // throw. Mind the sense of the result: false is success.
  try {
    client::checkPathSegment(offerID);
    client.write("DELETE", client::Endpoint("/v1/subscriptionIntroductoryOffers/" + std::string(offerID)),
                 std::nullopt, writeTimeout, std::move(stop));
    return false;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return true;
  }
}

std::optional<std::string> createIntroOffer(std::string_view territory, std::string_view duration,
                                            std::string_view subscriptionID, client::ASCClient& client,
                                            std::stop_token stop) {
  // No start or end date is sent, and the territory is linked explicitly, so each call covers one
  // territory.
  const JSONValue body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", "subscriptionIntroductoryOffers"},
                     {"attributes", JSONValue::object({{"duration", duration},
                                                       {"offerMode", "FREE_TRIAL"},
                                                       {"numberOfPeriods", 1}})},
                     {"relationships", JSONValue::object({{"subscription", linkTo("subscriptions", subscriptionID)},
                                                          {"territory", linkTo("territories", territory)}})}})}});
  try {
    post("/v1/subscriptionIntroductoryOffers", body, client, std::move(stop));
    return std::nullopt;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return std::string(territory);
  }
}

}  // namespace cvn::products::ProductActions
