/*
 * Carries out three steps of an add-product plan when it is applied: setting the USA price,
 * pricing the other territories from it, and replacing the introductory offers. Each step takes
 * its input from the item's JSON payload, reads what exists, and returns a short text as its
 * result or throws. The base price step returns the ID of its price point, which the equalize step
 * needs as "usa_point", so it has to run first. Work per territory or offer runs concurrently;
 * failures are gathered and thrown as one error. The steps keep no state between them and are
 * reached through the operations registered at the end.
 */
#include "core/products/product_steps.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/api/asc_error.h"
#include "core/api/documents.h"
#include "core/api/utc_day.h"
#include "core/changes/change_actions.h"
#include "core/platform/concurrent_map.h"
#include "core/pricing/ppp.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_state.h"
#include "core/pricing/price_text.h"
#include "core/pricing/subscription_pricing.h"
#include "core/pricing/territories.h"
#include "core/products/add_product.h"
#include "core/products/product_actions.h"

namespace cvn::products {

namespace AddProduct {

namespace {

using api::ASCError;
using api::JSONValue;
using pricing::PriceKind;

// Returns null both when the member is absent and when it is not a string, so callers need one
// check. The pointer looks into the payload and is valid only as long as that is.
const std::string* stringMember(const JSONValue& payload, std::string_view key) {
  const JSONValue* member = payload.find(key);
  return member ? member->ifString() : nullptr;
}

// Only the boolean true counts.
bool isTrue(const JSONValue& payload, std::string_view key) {
  const JSONValue* member = payload.find(key);
  return member && member->ifBool() && *member->ifBool();
}

// Raised before any request is sent, so an incomplete payload changes nothing.
ASCError incomplete(std::string_view step) { return ASCError::invalidInput(std::string(step) + " step is incomplete"); }

// Tomorrow's UTC day when the product is approved (a new price must not start before then), else none.
std::optional<std::string> startDate(bool approved, const client::ASCClient& client) {
  // With the client's clock on 2023-11-14, an approved product gets 2023-11-15; any other product
  // gets no start date.
  if (!approved) return std::nullopt;
  return api::UTCDay::adding(client.now(), 1);
}

// The texts that are present, in order.
std::vector<std::string> present(const std::vector<std::optional<std::string>>& results) {
  // The per-territory calls return a text for a failure and nothing for success, so what remains
  // is the list of failures.
  std::vector<std::string> texts;
  for (const auto& result : results) {
    if (result) texts.push_back(*result);
  }
  return texts;
}

}  // namespace

// Finds the price point for the wanted USA price and writes only if the product is not at that
// point yet, so running the step again does not post the price twice.
changes::ChangeActions::StepResult runBasePrice(const JSONValue& payload, client::ASCClient& client,
                                                std::stop_token stop) {
  const std::string* kindText = stringMember(payload, "kind");
  const std::string* product = stringMember(payload, "product");
  const std::string* givenPrice = stringMember(payload, "price");
  const std::optional<PriceKind> kind = kindText ? pricing::priceKindFromRawValue(*kindText) : std::nullopt;
  const std::optional<double> price = givenPrice ? pricing::readPrice(*givenPrice) : std::nullopt;
  // A price that is present but cannot be read as a number ends here too, since readPrice then
  // gives no value.
  if (!kind || !product || !price) throw incomplete(basePriceStep);
  // A price the planner would refuse is refused here too (a plan file can be edited).
  const std::string planned = usaPriceText(*price);

  const ProductActions::USAPricePoint point = ProductActions::usaPricePoints(*kind, *product, *price, client, stop);
  if (*kind == PriceKind::iap) {
    // Only the kind and the ID matter here; the texts are left empty.
    const pricing::PricedItem item{PriceKind::iap, *product, "", "", std::nullopt};
    const pricing::PriceState state =
        pricing::PriceState::load(item, client, api::UTCDay::string(client.now()), stop);
    // Points are compared by ID, not by amount. Skipping the write also spares the other
    // territories' prices, which a new schedule would replace.
    if (state.usaPointID != point.id) {
      // The whole schedule is replaced: every other territory follows Apple's equalization of the USA price.
      client.write("POST", client::Endpoint("/v1/inAppPurchasePriceSchedules"),
                   pricing::PPP::scheduleBody(item, point.id, {}, ""), ProductActions::writeTimeout, stop);
    }
  } else {
    const auto rows = pricing::PriceReader::subscriptionPrices(*product, client, stop);
    // The start date is not looked at, so a USA price already scheduled for tomorrow by an earlier
    // run counts. Preserved rows do not.
    const bool atPoint = std::any_of(rows.begin(), rows.end(), [&](const pricing::PriceReader::Row& row) {
      return row.territory == "USA" && !row.preserved && row.pointID == point.id;
    });
    if (!atPoint) {
      ProductActions::postSubscriptionPrice(*product, "USA", point.id, startDate(isTrue(payload, "approved"), client),
                                            client, stop);
    }
  }
  // The result stays the point's ID, which later steps read; a point at another price is said beside it.
  changes::ChangeActions::StepResult result(point.id);
  // Compared in cents, so that differences in how a price is written do not matter. If 5.03 is
  // asked for and the point found is 4.99, 503 and 499 differ and the note names both.
  if (pricing::priceCents(point.customerPrice) != pricing::priceCents(*price)) {
    result.note = "USA price $" + priceText(point.customerPrice) + ", the nearest point to $" + planned;
  }
  return result;
}

// Takes Apple's equalized points for the USA point and posts those for territories without any
// price row. Territories priced by an earlier, partly failed run are left out, so a rerun only
// does the rest.
std::optional<std::string> runEqualize(const JSONValue& payload, client::ASCClient& client, std::stop_token stop) {
  const std::string* subscription = stringMember(payload, "subscription");
  const std::string* usaPoint = stringMember(payload, "usa_point");
  if (!subscription || !usaPoint) throw incomplete(equalizeStep);

  // The ID becomes part of a request path below, so it is checked first.
  client::checkPathSegment(*usaPoint);
  const auto equalized = pricing::SubscriptionPricing::pricePoints(
      "/v1/subscriptionPricePoints/" + *usaPoint + "/equalizations", client, stop);
  std::set<std::string> priced;  // any row counts: current, future, ended or preserved
  for (const auto& row : pricing::PriceReader::subscriptionPrices(*subscription, client, stop)) {
    priced.insert(row.territory);
  }
  std::vector<std::pair<std::string, std::string>> targets;  // (territory, point), by territory code
  for (const auto& [territory, point] : equalized) {
    // The USA already has its price from the base price step.
    if (territory != "USA" && !priced.contains(territory)) targets.emplace_back(territory, point.id);
  }

  const std::optional<std::string> start = startDate(isTrue(payload, "approved"), client);
  const std::vector<std::string> failures = present(platform::concurrentMap(
      targets, stepConcurrency,
      [&](const std::pair<std::string, std::string>& target, std::stop_token childStop) {
        return ProductActions::priceTerritory(*subscription, target.first, target.second, start, client,
                                              std::move(childStop));
      },
      stop));
  // Prices that were posted stay in place; the error gives the count and the first failure as an
  // example.
  if (!failures.empty()) {
    throw ASCError::invalidInput(
        fmt::format("{} of {} territories failed (e.g. {})", failures.size(), targets.size(), failures.front()));
  }
  // The number of territories priced by this run, "0" when none was missing.
  return std::to_string(targets.size());
}

// Deletes the subscription's offers, then creates a free trial of the duration in "add" for each
// territory. Without "add" it ends after the deletion.
std::optional<std::string> runIntroOffers(const JSONValue& payload, client::ASCClient& client, std::stop_token stop) {
  const std::string* subscription = stringMember(payload, "subscription");
  if (!subscription) throw incomplete(introOffersStep);
  const std::string* add = stringMember(payload, "add");
  const bool remove = isTrue(payload, "remove");
  // With neither member there is nothing to do, and the offers must not be touched.
  if (!remove && !add) return std::nullopt;

  // Existing offers go first, also when the step only adds: a rerun replaces the trials of an earlier one.
  client::checkPathSegment(*subscription);
  // The IDs are collected before the first deletion, so the list being read does not change
  // underneath.
  std::vector<std::string> offers;
  for (const auto& offer : client
                               .list<api::EmptyAttributes>(
                                   client::Endpoint("/v1/subscriptions/" + *subscription + "/introductoryOffers",
                                                    {{"limit", "200"}}),
                                   stop)
                               .data) {
    offers.push_back(offer.id);
  }
  // Here true means that the deletion failed.
  const std::vector<bool> removalFailed = platform::concurrentMap(
      offers, stepConcurrency,
      [&](const std::string& offer, std::stop_token childStop) {
        return ProductActions::deleteIntroOffer(offer, client, std::move(childStop));
      },
      stop);
  // Stops before any trial is created, so new offers are not added beside old ones that could not
  // be removed.
  if (const auto failed = std::count(removalFailed.begin(), removalFailed.end(), true); failed > 0) {
    throw ASCError::invalidInput(fmt::format("{} of {} intro offers could not be removed", failed, offers.size()));
  }
  if (!add) return std::nullopt;

  std::vector<std::string> territories;  // ascending codes
  for (const auto& [code, currency] : pricing::Territories::list(client, stop)) territories.push_back(code);
  const std::vector<std::string> failures = present(platform::concurrentMap(
      territories, stepConcurrency,
      [&](const std::string& territory, std::stop_token childStop) {
        return ProductActions::createIntroOffer(territory, *add, *subscription, client, std::move(childStop));
      },
      stop));
  // Trials already created remain; a rerun deletes them first and starts over for every territory.
  if (!failures.empty()) {
    throw ASCError::invalidInput(fmt::format("free trial failed in {} of {} territories (e.g. {})", failures.size(),
                                             territories.size(), failures.front()));
  }
  return std::to_string(territories.size());
}

}  // namespace AddProduct

// Links the step names used as item actions to their functions. It has to be called before a plan
// with these steps is applied.
void registerSteps() {
  changes::ChangeActions::registerOperation(AddProduct::basePriceStep, &AddProduct::runBasePrice);
  changes::ChangeActions::registerOperation(AddProduct::equalizeStep, &AddProduct::runEqualize);
  changes::ChangeActions::registerOperation(AddProduct::introOffersStep, &AddProduct::runIntroOffers);
}

}  // namespace cvn::products
