/*
 * Lists a subscription's win-back offers and builds the change sets that create or delete one.
 * Creation resolves the product, finds its USA price point, gathers the equalized points into one
 * table by territory and turns that table into a single POST. The prices travel inside that POST
 * as included records, tied to the offer by local ids. Deletion needs no client, as it works from
 * the offer's ID alone. The requests are only described here and handed back in the change set.
 */
#include "core/products/win_back_offers.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/api/utc_day.h"
#include "core/client/endpoint.h"
#include "core/platform/numbers.h"
#include "core/pricing/subscription_pricing.h"
#include "core/products/product_actions.h"
#include "core/products/product_lookup.h"

namespace cvn::products::WinBackOffers {

namespace {

using api::JSONValue;
using api::linkTo;

}  // namespace

std::vector<Offer> list(client::ASCClient& client, std::string_view subscriptionID, std::stop_token stop) {
  client::checkPathSegment(subscriptionID);
  std::vector<Offer> offers;
  for (const auto& resource :
       client
           .list<Attributes>(client::Endpoint("/v1/subscriptions/" + std::string(subscriptionID) + "/winBackOffers",
                                              {{"limit", "200"}}),
                             std::move(stop))
           .data) {
    Offer offer{resource.id};
    // An offer without attributes is still listed, with its id alone.
    if (const auto& a = resource.attributes) {
      offer.referenceName = a->referenceName;
      offer.offerID = a->offerId;
      offer.startDate = a->startDate;
      offer.endDate = a->endDate;
      offer.priority = a->priority;
    }
    offers.push_back(std::move(offer));
  }
  return offers;
}

std::string priceText(double price) {
  std::string text = platform::formatDouble(price);
  // Text made only of digits and minus signs is a whole amount: "30" becomes "30.0". "29.99"
  // contains a point and stays as it is, as does text with an exponent.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

CreatePlan planCreate(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      std::string_view productID, double usaPrice, std::string_view offerID,
                      std::string_view referenceName, std::chrono::system_clock::time_point now,
                      std::stop_token stop) {
  const ProductRef product = ProductRef::resolve(productID, appID, client, stop);
  // Refused before any price is looked up, because the price point and offer paths below exist for
  // subscriptions only.
  if (product.kind != pricing::PriceKind::subscription) {
    throw api::ASCError::invalidInput(std::string(productID) + " is not a subscription");
  }
  const ProductActions::USAPricePoint usa =
      ProductActions::usaPricePoints(pricing::PriceKind::subscription, product.id, usaPrice, client, stop);
  client::checkPathSegment(usa.id);
  std::map<std::string, std::string> table;  // territory -> point, ascending codes
  for (const auto& [territory, point] : pricing::SubscriptionPricing::pricePoints(
           "/v1/subscriptionPricePoints/" + usa.id + "/equalizations", client, stop)) {
    table[territory] = point.id;
  }
  // Set after the loop so that the chosen point wins over a USA entry among the equalizations. It
  // also means the table has at least one territory.
  table["USA"] = usa.id;

  // Counted in UTC days: planning on 10 May UTC gives a start on 13 May, whatever the local date
  // is.
  const std::string start = api::UTCDay::adding(now, 3);
  JSONValue::Array priceLinks;
  JSONValue::Array included;
  std::size_t n = 0;
  // Each territory gets a link and an included record in the same pass, and the shared local id is
  // what joins them. A table of CAN and USA gives ${price-1} for CAN and ${price-2} for USA, so
  // numbering follows the map's order and is the same for the same table.
  for (const auto& [territory, point] : table) {
    const std::string local = "${price-" + std::to_string(++n) + "}";
    priceLinks.push_back(JSONValue::object({{"type", "winBackOfferPrices"}, {"id", local}}));
    included.push_back(JSONValue::object(
        {{"type", "winBackOfferPrices"},
         {"id", local},
         {"relationships", JSONValue::object({{"subscriptionPricePoint", linkTo("subscriptionPricePoints", point)},
                                              {"territory", linkTo("territories", territory)}})}}));
  }
  changes::ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/winBackOffers";
  // Only the reference name, offer ID, start date, subscription and prices vary; the other terms
  // are constants. The summary below says "for a year" in fixed words, so a new duration here has
  // to be matched there.
  request.body = JSONValue::object(
      {{"data",
        JSONValue::object(
            {{"type", "winBackOffers"},
             {"attributes",
              JSONValue::object(
                  {{"referenceName", referenceName},
                   {"offerId", offerID},
                   {"duration", "ONE_YEAR"},
                   {"offerMode", "PAY_UP_FRONT"},
                   {"periodCount", 1},
                   {"customerEligibilityPaidSubscriptionDurationInMonths", 1},
                   {"customerEligibilityTimeSinceLastSubscribedInMonths",
                    JSONValue::object({{"minimum", 1}, {"maximum", 24}})},
                   {"customerEligibilityWaitBetweenOffersInMonths", 6},
                   {"startDate", start},
                   {"priority", "HIGH"},
                   {"promotionIntent", "USE_AUTO_GENERATED_ASSETS"}})},
             {"relationships", JSONValue::object({{"subscription", linkTo("subscriptions", product.id)},
                                                  {"prices", JSONValue::object({{"data", JSONValue(std::move(priceLinks))}})}})}})},
       {"included", JSONValue(std::move(included))}});
  // Pairs the output name with data.id, where the response to a create carries the new resource's
  // id.
  request.output = "win_back";
  request.outputPointer = "data.id";

  CreatePlan plan;
  plan.usaPointID = usa.id;
  plan.territoryCount = table.size();
  // The price of the point found, not the price asked for: asking for 30 when the nearest point is
  // 29.99 reports 29.99, here and in the summary.
  plan.usaPrice = usa.customerPrice;
  const std::string summary =
      fmt::format("${} for a year from {}, {} territories", priceText(usa.customerPrice), start, table.size());
  // The item is listed under "new" because the offer has no ID until it is created.
  plan.changeSet = changes::ChangeSet::create(
      {.command = "win-back",
       .accountKeyID = std::string(accountKeyID),
       .appID = std::string(appID),
       .items = {changes::ChangeItem::request("winBackOffers", "new", "win-back " + std::string(referenceName),
                                              std::nullopt, std::nullopt, summary, request)},
       .now = now});
  return plan;
}

changes::ChangeSet deleteItem(std::string_view offerID, std::string_view accountKeyID,
                              std::chrono::system_clock::time_point now) {
  client::checkPathSegment(offerID);
  const std::string path = "/v1/winBackOffers/" + std::string(offerID);
  changes::ChangeRequest request;
  request.method = "DELETE";
  request.path = path;
  // Reads the path just deleted and expects a default JSONValue at data.id instead of the offer's
  // ID, which is how the check states that the offer is gone.
  request.verify = changes::ChangeRequest::Check{path, std::nullopt, "data.id", JSONValue(), std::nullopt};
  return changes::ChangeSet::create(
      {.command = "win-back-delete",
       .accountKeyID = std::string(accountKeyID),
       .items = {changes::ChangeItem::request("winBackOffers", std::string(offerID), "delete win-back offer",
                                              std::nullopt, std::string(offerID), std::nullopt, request)},
       .now = now});
}

}  // namespace cvn::products::WinBackOffers
