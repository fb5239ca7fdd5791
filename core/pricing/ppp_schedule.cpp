// The writes of a purchasing-power plan: the price check and a new price schedule (in-app purchases
// and the app) or the subscription price writes.

#include <algorithm>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/api/utc_day.h"
#include "core/client/endpoint.h"
#include "core/platform/numbers.h"
#include "core/pricing/ppp.h"
#include "core/pricing/price_check.h"
#include "core/pricing/subscription_price_writes.h"

namespace cvn::pricing::PPP {

namespace {

using api::JSONValue;

// The names a schedule body uses for its kind.
struct ScheduleNames {
  std::string_view scheduleType;
  std::string_view scheduleProduct;  // the schedule's relationship to the product
  // For an in-app purchase this is inAppPurchaseV2 where scheduleProduct is inAppPurchase, yet
  // both link to the same product id; for the app the two names are equal.
  std::string_view priceProduct;     // a price's relationship to the product
  std::string_view productType;
  std::string_view priceType;
  std::string_view pointRelationship;
  std::string_view pointType;
};

// Filled in by position, so the values here and in kAppNames must keep the order of the fields
// above.
constexpr ScheduleNames kIAPNames{
    "inAppPurchasePriceSchedules", "inAppPurchase",           "inAppPurchaseV2",         "inAppPurchases",
    "inAppPurchasePrices",         "inAppPurchasePricePoint", "inAppPurchasePricePoints"};
constexpr ScheduleNames kAppNames{"appPriceSchedules", "app",           "app",           "apps",
                                  "appPrices",         "appPricePoint", "appPricePoints"};

// Anything but iap gets the app's names, a subscription included, so a caller has to turn
// subscriptions away first, as scheduleItem does.
const ScheduleNames& namesOf(PriceKind kind) { return kind == PriceKind::iap ? kIAPNames : kAppNames; }

std::string count(std::size_t n) { return platform::formatInt(static_cast<std::int64_t>(n)); }

// "USA + 12 custom territories; back to Apple's price: CHE, NOR; removes 2 scheduled price change(s)"
std::string summary(std::size_t customCount, const std::vector<std::string>& backToApple, std::size_t upcoming) {
  // customCount is the size of the whole desired set, not the number of changed prices: a plan
  // that changes no price but keeps BRA still reads "USA + 1 custom territories".
  std::string text = "USA + " + count(customCount) + " custom territories";
  if (!backToApple.empty()) {
    text += "; back to Apple's price: ";
    for (std::size_t i = 0; i < backToApple.size(); ++i) text += (i == 0 ? "" : ", ") + backToApple[i];
  }
  if (upcoming > 0) text += "; removes " + count(upcoming) + " scheduled price change(s)";
  return text;
}

// Writes the changed territories and leaves plan.desired unread, since a subscription's prices are
// patched one by one and not replaced as a set. The start is two UTC days after `now`: on
// 2027-01-15 the new prices start on 2027-01-17.
std::vector<changes::ChangeItem> subscriptionWrites(const ItemPlan& plan, const PriceState& state,
                                                    std::chrono::system_clock::time_point now) {
  client::checkPathSegment(plan.item.id);  // the subscription's id becomes the request path
  std::vector<SubscriptionPriceWrites::Entry> entries;
  for (const Change& change : plan.changes) entries.push_back({change.territory, change.pricePointID});
  return SubscriptionPriceWrites::patchPrices(plan.item.id, plan.item.productID, state.pendingRows, entries,
                                              api::UTCDay::adding(now, 2));
}

}  // namespace

// Builds the complete schedule from `desired`, so a territory missing there gets no manual price.
// With AUS, BRA and USA in `desired`, localPrice_0 is usaPointID, 1 is AUS and 2 is BRA. The app
// is linked by appID, an in-app purchase by its own id.
JSONValue scheduleBody(const PricedItem& item, std::string_view usaPointID,
                       const std::map<std::string, std::string>& desired, std::string_view appID) {
  const ScheduleNames& names = namesOf(item.kind);
  const std::string productID = item.kind == PriceKind::iap ? item.id : std::string(appID);

  // The views borrow from usaPointID and `desired`, which both outlive the loops below.
  std::vector<std::string_view> points{usaPointID};
  for (const auto& [territory, point] : desired) {  // sorted by territory code
    // The US point already stands first; a USA entry in `desired` would give the base territory a
    // second price.
    if (territory != "USA") points.push_back(point);
  }
  JSONValue::Array links;
  JSONValue::Array included;
  for (std::size_t n = 0; n < points.size(); ++n) {
    // The same local id goes into the link and the included price; it is what ties the two
    // together within one request.
    const std::string localID = "${localPrice_" + count(n) + "}";
    links.push_back(JSONValue::object({{"type", names.priceType}, {"id", localID}}));
    included.push_back(JSONValue::object(
        {{"type", names.priceType},
         {"id", localID},
         {"attributes", JSONValue::object({{"startDate", JSONValue()}, {"endDate", JSONValue()}})},
         {"relationships",
          JSONValue::object({{std::string(names.pointRelationship), api::linkTo(names.pointType, points[n])},
                             {std::string(names.priceProduct), api::linkTo(names.productType, productID)}})}}));
  }
  return JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", names.scheduleType},
                     {"relationships",
                      JSONValue::object(
                          {{"baseTerritory", api::linkTo("territories", "USA")},
                           {"manualPrices", JSONValue::object({{"data", JSONValue(std::move(links))}})},
                           {std::string(names.scheduleProduct), api::linkTo(names.productType, productID)}})}})},
       {"included", JSONValue(std::move(included))}});
}

std::vector<changes::ChangeItem> scheduleItem(const ItemPlan& plan, const PriceState& state, std::string_view appID,
                                              std::chrono::system_clock::time_point now) {
  const PricedItem& item = plan.item;
  if (item.kind == PriceKind::subscription) return subscriptionWrites(plan, state, now);
  if (!state.usaPointID) throw api::ASCError::notFound(item.productID + ": USA price point not found");
  // The body is built from `desired` alone, so a change without a point there would be dropped
  // silently. Three changes against two desired points are refused.
  if (plan.desired.size() < plan.changes.size()) {
    throw api::ASCError::invalidInput(item.productID +
                                      ": desired price points missing; refusing to submit an incomplete schedule");
  }
  std::vector<std::string> backToApple;  // sorted: the set is
  for (const std::string& territory : state.manualTerritories) {
    // Manual today but not desired: with BRA and CHE manual and just BRA desired, CHE falls back
    // to Apple's price, and the summary has to say so.
    if (!plan.desired.contains(territory)) backToApple.push_back(territory);
  }
  const ScheduleNames& names = namesOf(item.kind);
  changes::ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/" + std::string(names.scheduleType);
  request.body = scheduleBody(item, *state.usaPointID, plan.desired, appID);
  return {changes::ChangeItem::request(
      std::string(names.scheduleType), item.id, "price schedule " + item.productID, std::nullopt, std::nullopt,
      summary(plan.desired.size(), backToApple, state.upcomingManual.size()), request)};
}

// Returns the price check followed by the writes, each grouped under the item's id so that they
// belong together. Gives an empty list when the plan needs no write, and passes on what
// scheduleItem throws.
std::vector<changes::ChangeItem> changeItems(const ItemPlan& plan, const PriceState& state, std::string_view appID,
                                             std::chrono::system_clock::time_point now) {
  if (!plan.needsWrite()) return {};
  // The writes first: a refusal leaves no item behind, not even the check.
  std::vector<changes::ChangeItem> writes = scheduleItem(plan, state, appID, now);
  std::vector<changes::ChangeItem> items;
  items.push_back(PriceCheck::item(plan.item, state, api::UTCDay::string(now)).grouped(plan.item.id));
  for (const changes::ChangeItem& write : writes) items.push_back(write.grouped(plan.item.id));
  return items;
}

}  // namespace cvn::pricing::PPP
