/*
 * Lists the offer codes of one product and plans the requests that add a code or switch off the
 * offers holding it. Both planners resolve the product, read the current listing through
 * OfferCodes::list and build a change set; they read from App Store Connect but send none of the
 * writes themselves. Subscriptions and in-app purchases share the same path, with their differing
 * type names and URL prefixes taken from namesOf. Adding takes two ordered requests, since the
 * custom code refers to the ID of the offer created just before it.
 */
#include "core/products/offer_codes.h"

#include <algorithm>
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/api/ordered_json.h"
#include "core/api/price_point_id.h"
#include "core/api/product_records.h"
#include "core/api/utc_day.h"
#include "core/client/endpoint.h"
#include "core/client/url_parts.h"
#include "core/platform/text.h"
#include "core/pricing/territories.h"
#include "core/products/product_actions.h"

namespace cvn::products {

namespace {

using api::JSONValue;
using api::linkTo;
using changes::ChangeItem;
using changes::ChangeRequest;

// The texts that differ between the kinds.
struct KindNames {
  // Serves both as the JSON type and as the path segment after "/v1/" in the write requests.
  std::string offerCodeType;
  std::string priceType;
  std::string customCodeType;
  // The key inside the body's relationships, in the singular, whereas productType is the plural
  // type of the record it links to.
  std::string relationship;
  std::string productType;
  // A new offer is sent with all of these, so it is open to each customer group of its kind.
  std::vector<std::string> eligibilities;
  std::string namePrefix;
  std::string offersPath;       // + product ID + "/offerCodes"
  std::string customCodesPath;  // + offer ID + "/customCodes"
};

const KindNames& namesOf(pricing::PriceKind kind) {
  // The values are matched to the fields by position and nearly all are strings, so a swapped pair
  // would still compile.
  static const KindNames subscription{"subscriptionOfferCodes",
                                      "subscriptionOfferCodePrices",
                                      "subscriptionOfferCodeCustomCodes",
                                      "subscription",
                                      "subscriptions",
                                      {"NEW", "EXISTING", "EXPIRED"},
                                      "FreeTrial-",
                                      "/v1/subscriptions/",
                                      "/v1/subscriptionOfferCodes/"};
  // The offers of an in-app purchase are listed under /v2, but their custom codes are listed under
  // /v1.
  static const KindNames iap{"inAppPurchaseOfferCodes",
                             "inAppPurchaseOfferPrices",
                             "inAppPurchaseOfferCodeCustomCodes",
                             "inAppPurchase",
                             "inAppPurchases",
                             {"NON_SPENDER", "ACTIVE_SPENDER", "CHURNED_SPENDER"},
                             "FreeOffer-",
                             "/v2/inAppPurchases/",
                             "/v1/inAppPurchaseOfferCodes/"};
  // Any kind other than iap gets the subscription names, the same split that planAdd makes.
  return kind == pricing::PriceKind::iap ? iap : subscription;
}

// Compares ASCII ranges directly, so the process locale has no say and accented letters fail. The
// length must be 1 to 64.
bool isCode(std::string_view code) {
  return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The active offers holding `code`, in listing order.
std::vector<const OfferCodeListing::Offer*> activeHolders(const OfferCodeListing& listing, std::string_view code) {
  // The pointers lead into listing.offers, so the listing must outlive them and must not be
  // changed while they are in use.
  std::vector<const OfferCodeListing::Offer*> holders;
  for (const auto& offer : listing.offers) {
    if (!offer.active) continue;
    // An exact, case-sensitive match. The active flag of the offer decides; that of the custom
    // code is not consulted. An offer is added once even if several of its codes match.
    if (std::any_of(offer.customCodes.begin(), offer.customCodes.end(),
                    [&](const OfferCodeListing::CustomCode& custom) { return custom.code == code; })) {
      holders.push_back(&offer);
    }
  }
  return holders;
}

// The ID of the free price point of in-app purchase `iapID` in `territory`: standard Base64, with
// "=" padding, of {"s":...,"t":...,"p":"10000"}.
std::string freePricePoint(const std::string& iapID, const std::string& territory) {
  api::OrderedJSON json = api::OrderedJSON::object();
  // The members are set in the order s, t, p because the ID is an encoding of this very text:
  // another order would give a different ID.
  json.set("s", iapID).set("t", territory).set("p", "10000");
  // Padding is added until the length divides by four: 54 characters get two "=", 56 get none.
  std::string id = api::PricePointID{json.compact(), iapID, territory, "10000"}.encoded();
  while (id.size() % 4 != 0) id += '=';
  return id;
}

// Copies the views into owned strings, so the change set does not depend on the caller's buffers.
// The time is passed in, which lets one clock reading serve the whole plan.
changes::ChangeSet makeChangeSet(std::string command, std::string_view accountKeyID, std::string_view appID,
                                 std::vector<ChangeItem> items, std::chrono::system_clock::time_point now) {
  return changes::ChangeSet::create({.command = std::move(command),
                                     .accountKeyID = std::string(accountKeyID),
                                     .appID = std::string(appID),
                                     .items = std::move(items),
                                     .now = now});
}

}  // namespace

namespace OfferCodes {

std::string redeemURL(std::string_view appID, std::string_view code) {
  // Both values are percent-encoded, so a character with a meaning in a query cannot split or
  // extend the parameters.
  return fmt::format("{}?ctx=offercodes&id={}&code={}", redeemBase, client::percentEncode(appID),
                     client::percentEncode(code));
}

OfferCodeListing list(client::ASCClient& client, std::string_view appID, std::string_view productID,
                      std::stop_token stop) {
  const std::optional<ProductRef> product = ProductRef::find(ProductCatalog::load(appID, client, stop), productID);
  // An unknown product is an error rather than an empty listing, so a mistyped ID is not taken for
  // a product without codes.
  if (!product) {
    throw api::ASCError::notFound("No subscription or IAP with productId '" + std::string(productID) + "'");
  }
  const KindNames& names = namesOf(product->kind);
  OfferCodeListing listing{std::string(appID), std::string(productID),
                           std::string(pricing::priceKindRawValue(product->kind)), {}};
  // The ID becomes part of a URL path, so it is checked before being joined to it.
  client::checkPathSegment(product->id);
  const auto offers = client.list<api::OfferCodeAttributes>(
      client::Endpoint(names.offersPath + product->id + "/offerCodes", {{"limit", "200"}}), stop);
  for (const auto& resource : offers.data) {
    OfferCodeListing::Offer offer;
    offer.id = resource.id;
    // Stands for an offer that comes without attributes; the remaining fields then keep their
    // defaults.
    offer.name = "(unnamed)";
    if (const auto& a = resource.attributes) {
      // The name comes first, then the reference name. Only presence is tested, so a name that is
      // present but empty is kept.
      offer.name = a->name ? *a->name : a->referenceName.value_or("(unnamed)");
      // A missing flag counts as inactive, which keeps such an offer out of activeHolders.
      offer.active = a->active.value_or(false);
      offer.productionCodeCount = a->productionCodeCount.value_or(0);
      offer.sandboxCodeCount = a->sandboxCodeCount.value_or(0);
    }
    client::checkPathSegment(resource.id);
    // One further request per offer: a product with 12 offers takes 12 of these after the offer
    // list itself.
    const auto customCodes = client.list<api::OfferCodeBatchAttributes>(
        client::Endpoint(names.customCodesPath + resource.id + "/customCodes", {{"limit", "200"}}), stop);
    for (const auto& batch : customCodes.data) {
      OfferCodeListing::CustomCode custom;
      // Marks a batch without a readable code. checkCode refuses "?", so planAdd cannot mistake
      // such a batch for the code it is asked to add.
      custom.code = "?";
      if (const auto& a = batch.attributes) {
        custom.code = a->customCode.value_or("?");
        custom.numberOfCodes = a->numberOfCodes;
        custom.expirationDate = a->expirationDate;
        custom.active = a->active.value_or(false);
      }
      // Has to follow the lines that settle the code, since the link is built from it.
      custom.redeemURL = redeemURL(appID, custom.code);
      offer.customCodes.push_back(std::move(custom));
    }
    listing.offers.push_back(std::move(offer));
  }
  return listing;
}

}  // namespace OfferCodes

namespace OfferCodeWrites {

// Returns the base itself when it is free, otherwise the first free numbered form. With "A" and
// "A-v2" in use the result is "A-v3".
std::string offerName(const std::string& base, const std::vector<std::string>& inUse) {
  const std::set<std::string> used(inUse.begin(), inUse.end());
  if (!used.contains(base)) return base;
  // At most used.size() candidates of each kind can be taken, so one more always finds a name.
  const std::size_t last = used.size() + 2;
  for (std::size_t k = 2; k <= last; ++k) {
    // The cut to 64 characters can remove the suffix: a base of 64 characters gives the same text
    // for each k, so this loop can end without a result.
    const std::string candidate = (base + "-v" + std::to_string(k)).substr(0, 64);
    if (!used.contains(candidate)) return candidate;
  }
  // A base that fills (nearly) all 64 characters gives itself back when cut: shorten it instead.
  for (std::size_t k = 2;; ++k) {
    const std::string suffix = "-v" + std::to_string(k);
    // Room for the suffix is taken from the base: with "-v2" a base of 64 characters is cut to 61.
    // Each k ends in a different number, so no candidate repeats and the loop ends once the names
    // in use run out.
    const std::string candidate = base.substr(0, std::min(base.size(), 64 - suffix.size())) + suffix;
    if (!used.contains(candidate)) return candidate;
  }
}

// Goes six calendar months ahead in local time and returns the UTC day of that moment. If the time
// conversion fails, the result is the UTC day of now.
std::string expiryDay(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return api::UTCDay::string(now);
  // Months count from 0, so August is 7 and gives 13. That carries one year and leaves 1, February
  // of the next year. The year must be worked out before the month is reduced.
  int month = local.tm_mon + 6;
  const int year = local.tm_year + 1900 + month / 12;
  month %= 12;
  const unsigned lastDay = static_cast<unsigned>(
      std::chrono::year_month_day_last(std::chrono::year(year), std::chrono::month_day_last(
                                                                     std::chrono::month(static_cast<unsigned>(month + 1))))
          .day());
  local.tm_year = year - 1900;
  local.tm_mon = month;
  // Without the cap, mktime would roll a date such as 31 February over into March. From 31 August
  // the result is the 28th, or the 29th in a leap year.
  local.tm_mday = std::min(local.tm_mday, static_cast<int>(lastDay));
  // Tells mktime to work out daylight saving for the new date, since half a year later it often
  // differs from today's.
  local.tm_isdst = -1;
  const std::time_t later = std::mktime(&local);
  if (later == static_cast<std::time_t>(-1)) return api::UTCDay::string(now);
  // Near midnight the UTC day can differ from the local day that was just computed.
  return api::UTCDay::string(std::chrono::system_clock::from_time_t(later));
}

void checkCode(std::string_view code) {
  if (!isCode(code)) throw api::ASCError::invalidInput("Offer code must be letters and digits only");
}

// Takes only the exact API word: "one_week" is refused here, while trialDuration accepts any
// letter case.
void checkDuration(std::string_view duration) {
  if (std::find(ProductActions::offerDurations.begin(), ProductActions::offerDurations.end(), duration) ==
      ProductActions::offerDurations.end()) {
    std::vector<std::string> words(ProductActions::offerDurations.begin(), ProductActions::offerDurations.end());
    throw api::ASCError::invalidInput("Invalid duration " + std::string(duration) + "; use " +
                                      platform::joined(words, ", "));
  }
}

// Returns a plan with two requests, or with none when an active offer already holds the code. The
// kind must be known before the duration can be judged, so the product is resolved in between the
// two input checks.
Plan planAdd(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
             std::string_view productID, std::string_view code, std::string_view duration,
             std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Comes first so that a malformed code fails before any network request.
  checkCode(code);
  Plan plan;
  plan.product = ProductRef::resolve(productID, appID, client, stop);
  const bool subscription = plan.product.kind != pricing::PriceKind::iap;
  // An in-app purchase offer has no duration in its request, so whatever was passed for it is
  // ignored.
  if (subscription) checkDuration(duration);
  const OfferCodeListing listing = OfferCodes::list(client, appID, productID, stop);
  // Set before the early return, so the caller has the link even when nothing needs to be created.
  plan.redeemURL = OfferCodes::redeemURL(appID, code);
  // Repeating the command for a live code is no error: the plan names the first holder in listing
  // order, has no items and leaves offerName unset.
  if (const auto holders = activeHolders(listing, code); !holders.empty()) {
    plan.existingOfferID = holders.front()->id;
    plan.changeSet = makeChangeSet("add-offer-code", accountKeyID, appID, {}, now);
    return plan;
  }

  const KindNames& names = namesOf(plan.product.kind);
  std::vector<std::string> inUse;
  // Names of inactive offers count as taken too, so a new offer does not reuse one.
  for (const auto& offer : listing.offers) inUse.push_back(offer.name);
  // For a subscription, SPRING gives "FreeTrial-SPRING", or "FreeTrial-SPRING-v2" if that is
  // taken. The prefix and a 64-character code exceed the limit together, hence the cut; checkCode
  // has limited the code to ASCII, so no character is split.
  const std::string name = offerName((names.namePrefix + std::string(code)).substr(0, 64), inUse);
  plan.offerName = name;

  std::vector<std::string> territories;  // ascending codes
  for (const auto& [territory, currency] : pricing::Territories::list(client, stop)) territories.push_back(territory);
  JSONValue::Array priceLinks;
  JSONValue::Array included;
  for (std::size_t i = 0; i < territories.size(); ++i) {
    // A temporary ID that ties the link in "prices" to its record in "included". It must be the
    // same in both and unique within the request; the index gives ${price_0}, ${price_1} and so
    // on.
    const std::string local = "${price_" + std::to_string(i) + "}";
    priceLinks.push_back(JSONValue::object({{"type", names.priceType}, {"id", local}}));
    JSONValue::Object relationships{{"territory", linkTo("territories", territories[i])}};
    // An in-app purchase price has to point at the free price point of its territory. A
    // subscription price names the territory alone, because the FREE_TRIAL mode below already
    // makes it free.
    if (!subscription) {
      relationships["pricePoint"] =
          linkTo("inAppPurchasePricePoints", freePricePoint(plan.product.id, territories[i]));
    }
    included.push_back(
        JSONValue::object({{"type", names.priceType}, {"id", local}, {"relationships", JSONValue(std::move(relationships))}}));
  }
  JSONValue::Array eligibilities(names.eligibilities.begin(), names.eligibilities.end());
  JSONValue::Object attributes{{"name", name}, {"customerEligibilities", JSONValue(std::move(eligibilities))}};
  if (subscription) {
    attributes["offerMode"] = "FREE_TRIAL";
    attributes["offerEligibility"] = "REPLACE_INTRO_OFFERS";
    attributes["duration"] = std::string(duration);
    // One period of the chosen duration: ONE_MONTH gives one free month.
    attributes["numberOfPeriods"] = 1;
  }
  ChangeRequest offer;
  offer.method = "POST";
  offer.path = "/v1/" + names.offerCodeType;
  offer.body = JSONValue::object(
      {{"data", JSONValue::object({{"type", names.offerCodeType},
                                   {"attributes", JSONValue(std::move(attributes))},
                                   {"relationships",
                                    JSONValue::object({{names.relationship, linkTo(names.productType, plan.product.id)},
                                                       {"prices", JSONValue::object({{"data", JSONValue(std::move(priceLinks))}})}})}})},
       {"included", JSONValue(std::move(included))}});
  // Names the ID found at data.id in the response "offer", which is what "$output:offer" in the
  // second request refers to. The two names must stay equal.
  offer.output = "offer";
  offer.outputPointer = "data.id";

  // Worked out once, so the request body and the line shown to the user carry the same day.
  const std::string expires = expiryDay(now);
  ChangeRequest custom;
  custom.method = "POST";
  custom.path = "/v1/" + names.customCodeType;
  custom.body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", names.customCodeType},
                     {"attributes", JSONValue::object({{"customCode", std::string(code)},
                                                       {"numberOfCodes", 500},
                                                       {"expirationDate", expires}})},
                     {"relationships", JSONValue::object({{"offerCode", linkTo(names.offerCodeType, "$output:offer")}})}})}});

  // What the user reads in the plan; the duration appears only where it is also sent.
  const std::string shown = subscription
                                ? fmt::format("free trial, {}, {} territories", duration, territories.size())
                                : fmt::format("free, {} territories", territories.size());
  std::vector<ChangeItem> items;
  // The order of the items matters: the offer has to exist before its custom code can link to it.
  // Both carry "new" in place of an ID, as neither exists yet.
  items.push_back(ChangeItem::request(names.offerCodeType, "new", "offer " + name, std::nullopt, std::nullopt, shown, offer));
  items.push_back(ChangeItem::request(names.customCodeType, "new", "custom code", std::nullopt, std::nullopt,
                                      std::string(code) + " x500, expires " + expires, custom));
  plan.changeSet = makeChangeSet("add-offer-code", accountKeyID, appID, std::move(items), now);
  return plan;
}

// Plans one request per active offer that holds the code. If none does, the change set and the
// list of names are both empty and nothing is thrown, so the caller has to look at them to tell.
std::pair<Plan, std::vector<std::string>> planDeactivate(client::ASCClient& client, std::string_view accountKeyID,
                                                         std::string_view appID, std::string_view productID,
                                                         std::string_view code,
                                                         std::chrono::system_clock::time_point now,
                                                         std::stop_token stop) {
  Plan plan;
  plan.product = ProductRef::resolve(productID, appID, client, stop);
  const OfferCodeListing listing = OfferCodes::list(client, appID, productID, stop);
  const KindNames& names = namesOf(plan.product.kind);
  std::vector<ChangeItem> items;
  std::vector<std::string> offerNames;
  for (const OfferCodeListing::Offer* offer : activeHolders(listing, code)) {
    // The ID goes into the path built next, both for the write and for its check.
    client::checkPathSegment(offer->id);
    const std::string path = "/v1/" + names.offerCodeType + "/" + offer->id;
    ChangeRequest request;
    request.method = "PATCH";
    request.path = path;
    // Only the active flag is sent, so the body asks for no other change to the offer. The offer
    // is switched off, not deleted.
    request.body = JSONValue::object({{"data", JSONValue::object({{"type", names.offerCodeType},
                                                                  {"id", offer->id},
                                                                  {"attributes", JSONValue::object({{"active", false}})}})}});
    // The check names the same path as the write and expects false at data.attributes.active.
    request.verify = ChangeRequest::Check{path, std::nullopt, "data.attributes.active", JSONValue(false), std::nullopt};
    // None of these requests uses the output of another, unlike the pair that planAdd builds.
    request.independent = true;
    items.push_back(ChangeItem::request(names.offerCodeType, offer->id, "deactivate " + offer->name, std::nullopt,
                                        "active", "inactive", request));
    // Added in step with the items, so a name and its request share the same index.
    offerNames.push_back(offer->name);
  }
  plan.redeemURL = OfferCodes::redeemURL(appID, code);
  plan.changeSet = makeChangeSet("delete-offer-code", accountKeyID, appID, std::move(items), now);
  return {std::move(plan), std::move(offerNames)};
}

}  // namespace OfferCodeWrites

}  // namespace cvn::products
