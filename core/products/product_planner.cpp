/*
 * Works out, without sending them, the App Store Connect changes needed to add an in-app purchase
 * or subscription, or to fill in what an existing one lacks. The entry point validates the
 * request, loads the app's catalog and territories, looks the product up by its product ID and
 * gathers facts about it. These go into one shared read-only context, from which a planner for
 * each product kind appends change items to a list. The order of that list matters: a new product
 * has no ID yet, so later items name it by a placeholder that the creating item fills. The
 * finished list is wrapped in a change set together with the warnings and the product's present
 * state.
 */
#include "core/products/product_planner.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/api/asc_error.h"
#include "core/api/documents.h"
#include "core/api/json_links.h"
#include "core/api/product_records.h"
#include "core/api/utc_day.h"
#include "core/changes/change_actions.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/pricing/price_state.h"
#include "core/pricing/territories.h"
#include "core/products/product_catalog.h"
#include "core/uploads/review_screenshots.h"

namespace cvn::products::AddProduct {

namespace {

using api::JSONValue;
using api::linkTo;
using changes::ChangeItem;
using changes::ChangeRequest;
using pricing::PriceKind;

constexpr double readTimeout = 30;
// Placeholders for values that exist only once an earlier item has run. The part after the colon
// must match the output name that item declares: "product" in recordsCreatedProduct, "group" in
// planSubscription and "usa_point" in basePrice. Renaming one side alone breaks the link.
constexpr std::string_view outputProduct = "$output:product";
constexpr std::string_view outputGroup = "$output:group";
constexpr std::string_view outputUSAPoint = "$output:usa_point";

// The product's API path: "/v2/inAppPurchases/<id>" or "/v1/subscriptions/<id>".
std::string productPath(PriceKind kind, std::string_view id) {
  return (kind == PriceKind::iap ? "/v2/inAppPurchases/" : "/v1/subscriptions/") + std::string(id);
}

// The single resource at `path` exists; any failure but cancellation counts as no.
bool exists(const std::string& path, client::ASCClient& client, std::stop_token stop) {
  try {
    // An answer that arrives but carries no data also counts as no, so a successful request alone
    // is not enough.
    return client.get<api::OptionalSingle<api::EmptyAttributes>>(client::Endpoint(path), readTimeout, std::move(stop))
        .data.has_value();
  } catch (const platform::CancellationError&) {
    // Cancellation has to escape here, or a stopped run would go on planning as if the resource
    // were missing.
    throw;
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return false;
  }
}

// The creating request of a product records its ID as "product", from the answer or, when the
// product turns out to exist already, from the list at `listPath` filtered by its product ID.
void recordsCreatedProduct(ChangeRequest& request, const std::string& listPath, const std::string& productID) {
  ChangeRequest::Check verify;
  verify.path = listPath;
  verify.query = changes::QueryList{{"filter[productId]", productID}};
  verify.pointer = "data.0.attributes.productId";
  verify.equals = JSONValue(productID);
  request.verify = std::move(verify);
  request.output = "product";
  // The two pointers differ because the answers do: creating returns one resource under data,
  // while the filtered list returns an array, whose first entry is read.
  request.outputPointer = "data.id";
  request.verifyOutputPointer = "data.0.id";
}

// "$" and the price with two decimals.
std::string dollars(double price) { return "$" + priceText(price); }

// Everything a plan's items are made from.
struct Context {
  std::string appID;
  // Held by reference, as is the checked form below, so both must outlive the context. In plan
  // they are the caller's argument and a local that lasts until the function returns.
  const Request& request;
  const Checked& checked;
  std::string reference;            // the existing product's ID, or "$output:product"
  bool isNew = true;
  ProductFacts facts;
  std::size_t territoryCount = 0;
  JSONValue territories;            // [{"type": "territories", "id": code}, ...] in code order
};

// Builds the en-US name and description for either kind. Only a CONSUMABLE purchase gets the
// credits wording; other purchase types and subscriptions share the premium-features text. The
// owning relationship is called inAppPurchaseV2 here but inAppPurchase in availability, so the two
// bodies can't share that key.
ChangeItem englishLocalization(const Context& c) {
  const bool iap = c.checked.kind.kind == PriceKind::iap;
  const std::string description = iap && c.checked.kind.iapType == "CONSUMABLE"
                                      ? "One-time credits redeemable inside the app."
                                      : "Unlimited access to all premium features.";
  const std::string type = iap ? "inAppPurchaseLocalizations" : "subscriptionLocalizations";
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/" + type;
  request.body = JSONValue::object(
      {{"data",
        JSONValue::object(
            {{"type", type},
             {"attributes", JSONValue::object({{"name", c.checked.name}, {"description", description}, {"locale", "en-US"}})},
             {"relationships",
              JSONValue::object({{iap ? "inAppPurchaseV2" : "subscription",
                                  linkTo(iap ? "inAppPurchases" : "subscriptions", c.reference)}})}})}});
  // No other item uses a result of this one, so its failure need not hold up the rest.
  request.independent = true;
  return ChangeItem::request(type, "new", "en-US localization", std::nullopt, std::nullopt, c.checked.name, request);
}

// Offers the product in the full territory list of the context and in territories added later. The
// same placeholder or real ID goes into both the relationship and the verify path, so this works
// for new and existing products alike.
ChangeItem availability(const Context& c) {
  const bool iap = c.checked.kind.kind == PriceKind::iap;
  const std::string type = iap ? "inAppPurchaseAvailabilities" : "subscriptionAvailabilities";
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/" + type;
  request.body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", type},
                     {"attributes", JSONValue::object({{"availableInNewTerritories", true}})},
                     {"relationships",
                      JSONValue::object({{iap ? "inAppPurchase" : "subscription",
                                          linkTo(iap ? "inAppPurchases" : "subscriptions", c.reference)},
                                         {"availableTerritories", JSONValue::object({{"data", c.territories}})}})}})}});
  ChangeRequest::Check verify;
  verify.path = productPath(c.checked.kind.kind, c.reference) +
                (iap ? "/inAppPurchaseAvailability" : "/subscriptionAvailability");
  verify.pointer = "data.id";
  // A default JSONValue is null. Together with negate the check reads "data.id is not null".
  verify.equals = JSONValue();
  verify.negate = true;  // holds once an availability exists
  request.verify = std::move(verify);
  // An in-app purchase's availability may fail alone; a subscription's prices need it.
  if (iap) request.independent = true;
  return ChangeItem::request(type, c.reference, "availability", std::nullopt, std::nullopt,
                             fmt::format("all {} territories", c.territoryCount), request);
}

// The uploads code builds this item whole, so the independent flag is merged into its payload
// afterwards instead of being set on a request.
ChangeItem reviewScreenshot(const Context& c) {
  return markIndependent(uploads::ReviewScreenshots::planItem(c.checked.kind.kind, c.reference, c.request.productID,
                                                             c.appID, c.request.platform, false, false, std::nullopt));
}

// The base-price item; `newValue` is what the item shows as new.
ChangeItem basePrice(const Context& c, std::string_view resourceType, std::string newValue,
                     std::optional<bool> approved) {
  // This is a named step with members, not a single ready request. It declares the output
  // "usa_point", which the equalize step of a subscription reads. The checked price text must be
  // present, so callers come here only when a price is being planned.
  std::map<std::string, JSONValue> members{{"kind", pricing::priceKindRawValue(c.checked.kind.kind)},
                                           {"product", c.reference},
                                           {"price", *c.checked.priceText},
                                           {"output", "usa_point"}};
  // Subscriptions pass a value, true or false; in-app purchases pass none, and the key is then
  // left out altogether.
  if (approved) members.emplace("approved", *approved);
  std::optional<std::string> old;
  if (c.facts.usaPrice) old = dollars(*c.facts.usaPrice);
  return changes::ChangeActions::item(std::string(basePriceStep), std::move(members), std::string(resourceType),
                                      c.reference, "USA price", std::move(old), std::move(newValue));
}

// Appends in order: creation if new, en-US text, USA price, availability, review screenshot.
// Creation must stay first because the others may refer to the product through its placeholder.
void planInAppPurchase(const Context& c, client::ASCClient& client, std::string_view today,
                       std::vector<ChangeItem>& items, std::vector<std::string>& warnings, std::stop_token stop) {
  const std::string& productID = c.request.productID;
  if (c.isNew) {
    const std::string type = c.checked.kind.iapType.value_or("NON_CONSUMABLE");
    ChangeRequest request;
    request.method = "POST";
    request.path = "/v2/inAppPurchases";
    request.body = JSONValue::object(
        {{"data", JSONValue::object({{"type", "inAppPurchases"},
                                     {"attributes", JSONValue::object({{"name", c.checked.name},
                                                                       {"productId", productID},
                                                                       {"inAppPurchaseType", type},
                                                                       {"reviewNote", ""}})},
                                     {"relationships", JSONValue::object({{"app", linkTo("apps", c.appID)}})}})}});
    recordsCreatedProduct(request, "/v1/apps/" + c.appID + "/inAppPurchasesV2", productID);
    items.push_back(ChangeItem::request("inAppPurchases", "new", "create " + c.checked.kind.iapType.value_or("") + " IAP",
                                        std::nullopt, std::nullopt, productID, request));
  }
  // For a new product no ID is passed, which keeps the placeholder out of a live request path and
  // skips the lookup.
  if (needsEnglishLocalization(PriceKind::iap, c.isNew ? std::nullopt : std::optional(c.reference), client, stop)) {
    items.push_back(englishLocalization(c));
  }
  // Keeping the price ends the plan here, so availability and the screenshot are left out too.
  // planSubscription differs: there only the availability and price items are skipped.
  if (c.request.keepPrice) return;

  const double price = *c.request.price;
  // Prices are doubles, so they are compared with a tolerance well under one cent: 4.99 against
  // 4.9900001 is unchanged, 4.99 against 5.00 is not. Without a known USA price the result is
  // false and the price is planned.
  const bool unchanged = c.facts.usaPrice && std::fabs(*c.facts.usaPrice - price) < 0.001;
  if (!unchanged) {
    if (!c.isNew) {
      // The prices are loaded again because productFacts keeps only the USA price and a count,
      // while the warning needs the territories priced by hand. A new product has none, so it
      // skips this read.
      const pricing::PriceState state = pricing::PriceState::load(
          {PriceKind::iap, c.reference, productID, c.checked.name, std::nullopt}, client, today, stop);
      if (!state.manualTerritories.empty()) {
        warnings.push_back(fmt::format(
            "{} custom-priced territories (e.g. from ppp-prices) revert to Apple's price: a schedule is replaced whole "
            "(T15)",
            state.manualTerritories.size()));
      }
    }
    items.push_back(basePrice(c, "inAppPurchasePriceSchedules", dollars(price), std::nullopt));
  }
  if (!c.facts.hasAvailability) items.push_back(availability(c));
  if (!c.facts.hasReviewScreenshot) items.push_back(reviewScreenshot(c));
}

// Appends in order: group and its name if the app has no group, the subscription if new, en-US
// text, availability, USA price, equalized prices, introductory offers, screenshot. Unlike in-app
// purchases, availability comes before the price, and the equalize step must follow the price
// whose output it uses.
void planSubscription(const Context& c, const ProductCatalog& catalog, bool approved, client::ASCClient& client,
                      std::vector<ChangeItem>& items, std::stop_token stop) {
  const std::string& productID = c.request.productID;
  const std::string period = c.checked.kind.period.value_or("");
  if (c.isNew) {
    std::string group;
    int level = 1;
    // A group is created only when the app has none; otherwise the new subscription joins the
    // first group in the catalog, whatever its name.
    if (catalog.groups.empty()) {
      ChangeRequest create;
      create.method = "POST";
      create.path = "/v1/subscriptionGroups";
      create.body = JSONValue::object(
          {{"data", JSONValue::object({{"type", "subscriptionGroups"},
                                       {"attributes", JSONValue::object({{"referenceName", "Premium"}})},
                                       {"relationships", JSONValue::object({{"app", linkTo("apps", c.appID)}})}})}});
      create.output = "group";
      create.outputPointer = "data.id";
      items.push_back(ChangeItem::request("subscriptionGroups", "new", "subscription group", std::nullopt, std::nullopt,
                                          "Premium", create));
      ChangeRequest name;
      name.method = "POST";
      name.path = "/v1/subscriptionGroupLocalizations";
      name.body = JSONValue::object(
          {{"data", JSONValue::object(
                        {{"type", "subscriptionGroupLocalizations"},
                         {"attributes", JSONValue::object({{"name", "Premium"}, {"locale", "en-US"}})},
                         {"relationships",
                          JSONValue::object({{"subscriptionGroup", linkTo("subscriptionGroups", outputGroup)}})}})}});
      // The subscription needs the group itself but not its localized name, so only the naming
      // item is marked independent.
      name.independent = true;
      items.push_back(ChangeItem::request("subscriptionGroupLocalizations", "new", "group en-US name", std::nullopt,
                                          std::nullopt, "Premium", name));
      group = std::string(outputGroup);
    } else {
      group = catalog.groups.front().group.id;
      // The new subscription goes below those already in the group: with two present it gets level
      // 3. A newly created group starts at level 1.
      level = static_cast<int>(catalog.groups.front().subscriptions.size()) + 1;
    }
    ChangeRequest request;
    request.method = "POST";
    request.path = "/v1/subscriptions";
    request.body = JSONValue::object(
        {{"data",
          JSONValue::object({{"type", "subscriptions"},
                             {"attributes", JSONValue::object({{"name", c.checked.name},
                                                               {"productId", productID},
                                                               {"subscriptionPeriod", period.empty() ? "ONE_MONTH" : period},
                                                               {"groupLevel", level},
                                                               {"reviewNote", ""}})},
                             {"relationships", JSONValue::object({{"group", linkTo("subscriptionGroups", group)}})}})}});
    // When the group is new as well, this verify path holds the group placeholder, so the group's
    // item has to come earlier in the list.
    recordsCreatedProduct(request, "/v1/subscriptionGroups/" + group + "/subscriptions", productID);
    items.push_back(ChangeItem::request("subscriptions", "new", "create " + period + " subscription", std::nullopt,
                                        std::nullopt, productID, request));
  }
  if (needsEnglishLocalization(PriceKind::subscription, c.isNew ? std::nullopt : std::optional(c.reference), client,
                               stop)) {
    items.push_back(englishLocalization(c));
  }

  if (!c.request.keepPrice && c.request.price) {
    const double price = *c.request.price;
    const bool unchanged = c.facts.usaPrice && std::fabs(*c.facts.usaPrice - price) < 0.001;
    const std::size_t priced = static_cast<std::size_t>(std::max(c.facts.pricedTerritories, 0));
    // The subtraction is unsigned, so it is guarded against wrapping: 175 territories with 170
    // priced leave 5, while 175 with 180 give 0. The max above likewise turns a negative count
    // into 0 before the cast.
    const std::size_t unpriced = c.territoryCount > priced ? c.territoryCount - priced : 0;
    if (!c.facts.hasAvailability) items.push_back(availability(c));
    // An unchanged USA price is still planned when territories lack a price, because the equalize
    // step below needs the price point this item outputs. The item then shows "unchanged" as its
    // new value.
    if (!unchanged || unpriced > 0) {
      std::string shown = unchanged ? "unchanged" : dollars(price) + (approved ? " from tomorrow" : "");
      items.push_back(basePrice(c, "subscriptionPrices", std::move(shown), approved));
    }
    // Each case that enters here has also added the base price above: a new product has no known
    // USA price, so it never counts as unchanged. An existing subscription with every territory
    // priced gets only the USA change.
    if (c.isNew || unpriced > 0) {
      items.push_back(changes::ChangeActions::item(
          std::string(equalizeStep),
          {{"subscription", c.reference}, {"usa_point", outputUSAPoint}, {"approved", approved}, {"independent", true}},
          "subscriptionPrices", c.reference, "equalize other territories", std::nullopt,
          c.isNew ? "Apple's equalized prices" : fmt::format("{} unpriced territories", unpriced)));
    }
  }

  // Introductory offers: the trial options, else a one-week trial for a yearly subscription that has none.
  bool remove = false;
  std::optional<std::string> add;
  // Either trial option replaces what is there: existing offers are removed, then the requested
  // trial, if one is set, is added. The yearly default below only adds and never removes.
  if (c.request.noTrial || c.checked.trial) {
    remove = true;
    add = c.checked.trial;
  } else if (period == "ONE_YEAR") {
    bool hasOffers = false;
    if (!c.isNew) {
      client::checkPathSegment(c.reference);
      // Only whether the list is empty matters, so a small page is enough. A failed read is not
      // caught here and ends the planning, unlike the probes in exists, so a trial is not added on
      // a guess. A new subscription can't have offers and skips the request.
      hasOffers = !client
                       .get<api::ListDocument<api::EmptyAttributes>>(
                           client::Endpoint("/v1/subscriptions/" + c.reference + "/introductoryOffers", {{"limit", "10"}}),
                           readTimeout, stop)
                       .data.empty();
    }
    if (!hasOffers) add = "ONE_WEEK";
  }
  // Both actions travel in one item. A requested ONE_MONTH trial shows "remove existing, free
  // trial ONE_MONTH in every territory"; the yearly default shows only the second part, with
  // ONE_WEEK. With neither action no item is added.
  if (remove || add) {
    std::map<std::string, JSONValue> members{{"subscription", c.reference}, {"independent", true}};
    std::vector<std::string> parts;
    if (remove) {
      members.emplace("remove", true);
      parts.emplace_back("remove existing");
    }
    if (add) {
      members.emplace("add", *add);
      parts.push_back("free trial " + *add + " in every territory");
    }
    items.push_back(changes::ChangeActions::item(std::string(introOffersStep), std::move(members),
                                                 "subscriptionIntroductoryOffers", c.reference, "intro offers",
                                                 std::nullopt, fmt::format("{}", fmt::join(parts, ", "))));
  }
  if (!c.facts.hasReviewScreenshot) items.push_back(reviewScreenshot(c));
}

}  // namespace

// Without an existing ID the default facts are returned and no request is made. Otherwise two
// probes and a price load follow. A failed probe reads as "not there" and leads to an item being
// planned, whereas a failed price load is not caught and ends the planning.
ProductFacts productFacts(PriceKind kind, const std::optional<std::string>& existingID, client::ASCClient& client,
                          std::string_view today, std::stop_token stop) {
  ProductFacts facts;
  if (!existingID) return facts;
  client::checkPathSegment(*existingID);
  const std::string path = productPath(kind, *existingID);
  facts.hasAvailability =
      exists(path + (kind == PriceKind::iap ? "/inAppPurchaseAvailability" : "/subscriptionAvailability"), client, stop);
  facts.hasReviewScreenshot = exists(path + "/appStoreReviewScreenshot", client, stop);
  const pricing::PriceState state = pricing::PriceState::load({kind, *existingID, "", "", std::nullopt}, client, today, stop);
  facts.usaPrice = state.usaPrice();
  facts.pricedTerritories = static_cast<int>(state.current.size());
  return facts;
}

// True when there is no product yet, when no localization has exactly the locale "en-US", or when
// the list can't be read. The last case favours planning the text; that item is independent, so an
// unneeded attempt stays separate from the others.
bool needsEnglishLocalization(PriceKind kind, const std::optional<std::string>& existingID, client::ASCClient& client,
                              std::stop_token stop) {
  if (!existingID) return true;
  try {
    client::checkPathSegment(*existingID);
    const std::string path = productPath(kind, *existingID) +
                             (kind == PriceKind::iap ? "/inAppPurchaseLocalizations" : "/subscriptionLocalizations");
    const auto localizations =
        client.list<api::ProductLocalizationAttributes>(client::Endpoint(path, {{"limit", "200"}}), std::move(stop));
    return std::none_of(localizations.data.begin(), localizations.data.end(), [](const auto& localization) {
      // An entry without attributes can't prove that English text exists, so it counts as a
      // non-match.
      return localization.attributes && localization.attributes->locale == "en-US";
    });
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return true;
  }
}

// Adds the flag to a payload built elsewhere, keeping its other members and overwriting an earlier
// "independent". An item with no payload, or with one that is not an object, comes back unchanged.
ChangeItem markIndependent(ChangeItem item) {
  if (item.payload && item.payload->isObject()) {
    // Copies the members first, since ifObject points into the very payload that is replaced
    // below.
    JSONValue::Object members = *item.payload->ifObject();
    members["independent"] = true;
    item.payload = JSONValue(std::move(members));
  }
  return item;
}

Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, const Request& request,
          std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Checked before the first request, so a request that fails validation costs no network traffic.
  const Checked checked = checkRequest(request);
  client::checkPathSegment(appID);

  const ProductCatalog catalog = ProductCatalog::load(appID, client, stop);
  JSONValue::Array territories;
  for (const auto& [code, currency] : pricing::Territories::list(client, stop)) {  // ascending codes
    territories.push_back(JSONValue::object({{"type", "territories"}, {"id", code}}));
  }

  Plan result;
  result.kind = checked.kind;
  result.name = checked.name;
  // Set only for an existing subscription in one of the two live states. It makes the price item
  // show "from tomorrow" and is passed on to the price and equalize steps; in-app purchases don't
  // use it.
  bool approved = false;
  if (checked.kind.kind == PriceKind::iap) {
    for (const auto& iap : catalog.iaps) {
      // The match is on the store-wide product ID, not the display name. Records without
      // attributes are passed over and the first match wins; with no match existingID stays empty
      // and the product is planned as new.
      if (iap.attributes && iap.attributes->productId == request.productID) {
        result.existingID = iap.id;
        if (iap.attributes->state) result.existingState = iap.attributes->state;
        break;
      }
    }
  } else {
    for (const auto& subscription : catalog.allSubscriptions()) {
      if (subscription.attributes && subscription.attributes->productId == request.productID) {
        result.existingID = subscription.id;
        result.existingState = subscription.attributes->state;
        approved = result.existingState == "APPROVED" || result.existingState == "READY_FOR_SALE";
        break;
      }
    }
  }

  const std::string today = api::UTCDay::string(now);
  // Braces evaluate their entries from left to right, so the territory count is read before the
  // array is moved away in the last entry. Swapping those two members in Context would give a
  // count taken from a moved-from array. The reference falls back to the product placeholder
  // exactly when isNew is true.
  Context context{std::string(appID),
                  request,
                  checked,
                  result.existingID.value_or(std::string(outputProduct)),
                  !result.existingID,
                  productFacts(checked.kind.kind, result.existingID, client, today, stop),
                  territories.size(),
                  JSONValue(std::move(territories))};
  std::vector<ChangeItem> items;
  if (checked.kind.kind == PriceKind::iap) {
    planInAppPurchase(context, client, today, items, result.warnings, stop);
  } else {
    planSubscription(context, catalog, approved, client, items, stop);
  }
  // The state recorded here is the one found during the lookup above, so it describes the product
  // as it was before any of these items run.
  result.changeSet = changes::ChangeSet::create({.command = "add-product",
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .platform = std::string(api::platformRawValue(request.platform)),
                                                 .state = result.existingState,
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

}  // namespace cvn::products::AddProduct
