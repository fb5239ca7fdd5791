/*
 * Checks how price rows turn into a PriceState, and how the related readers of price points,
 * territories and priced items pick and order their results. The fixture tests script the answers
 * to requests, run the loaders through the client and compare whole containers, so an unexpected
 * territory fails just as a missing one does. Where the number of requests matters, the recorded
 * request lines are checked too. The day is fixed at 2026-03-01, which makes each date in the rows
 * clearly past, current or future.
 */
#include "core/pricing/price_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/price_point_id.h"
#include "core/pricing/subscription_pricing.h"
#include "core/pricing/territories.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using PriceReader::Row;
using testing::PriceRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// The point id is derived from the row id, so an expected value shows which row won. The currency
// is USD whatever the territory.
Row row(std::string id, std::string territory, std::optional<std::string> price, std::optional<std::string> start,
        std::optional<std::string> end = std::nullopt) {
  // `id` is copied because it is used twice: initializers run left to right, and moving it into
  // the first field would leave "pt-" with an emptied string.
  return Row{id, "pt-" + id, std::move(territory), "USD", std::move(price), std::move(start), std::move(end), false, true};
}

// Gives each reason for keeping or dropping a row its own territory, so a failure points at the
// rule that broke.
TEST(PricesInForceTest, LatestStartWinsAndBetweenEqualStartsTheLaterRow) {
  auto current = PriceState::pricesInForce(
      {
          row("a", "USA", "1.99", "2026-01-01"),
          row("b", "USA", "2.99", "2026-01-01"),    // same start, later row: wins
          row("c", "USA", "0.99", "2025-01-01"),    // earlier start: never replaces
          row("d", "DEU", "1.49", "2026-03-01"),    // starts on the day
          row("e", "FRA", "1.29", std::nullopt, "2026-03-01"),  // ends on the day
          row("f", "JPN", "nan", "2026-01-01"),     // unreadable price
          row("g", "JPN", "4,99", "2026-01-01"),
          row("h", "GBR", "0.89", "2026-03-02"),    // not yet
          row("i", "ITA", "0.89", std::nullopt, "2026-02-28"),  // ended
          row("j", "", "0.89", std::nullopt),       // no territory
          row("k", "ESP", std::nullopt, std::nullopt),
      },
      "2026-03-01");
  // The map is sorted by territory, so the order here is alphabetical and not that of the rows.
  // JPN has two rows but no readable price, and must be absent rather than present with a price of
  // 0.
  EXPECT_THAT(current, ElementsAre(Pair("DEU", PriceState::Current{1.49, "pt-d", "d", "USD"}),
                                   Pair("FRA", PriceState::Current{1.29, "pt-e", "e", "USD"}),
                                   Pair("USA", PriceState::Current{2.99, "pt-b", "b", "USD"})));
}

// Loads through the public entry point, so the choice of reader by kind is tested together with
// the building of the state.
class PriceStateTest : public testing::PricingTest {
 protected:
  PriceState load(PriceKind kind, const std::string& id) {
    // The day is passed in and not taken from a clock, which keeps the split between live and
    // future rows stable.
    return PriceState::load(PricedItem{kind, id, "p", "n", std::nullopt}, *client, "2026-03-01", {});
  }
};

TEST_F(PriceStateTest, SubscriptionPreservedRowsAreNeverCurrentButCanBePending) {
  serveSubscriptionPrices("sub1", {PriceRow{"old", "USA", "4.99", "2025-01-01"},
                                   PriceRow{"kept", "USA", "2.99", "2026-01-01", std::nullopt, /*preserved=*/true},
                                   PriceRow{"next", "USA", "5.99", "2026-04-01"},
                                   PriceRow{"kept-next", "USA", "3.99", "2026-05-01", std::nullopt, true},
                                   PriceRow{"de", "DEU", "4.49", "2026-06-01"}});
  PriceState state = load(PriceKind::subscription, "sub1");
  EXPECT_THAT(state.current, ElementsAre(Pair("USA", PriceState::Current{4.99, "p-old", "old", "USD"})));
  // Preserved rows do count as pending, and ids keep the row order within a territory. DEU has
  // only a future row, so it appears here but not in `current`.
  EXPECT_THAT(state.pendingRows, ElementsAre(Pair("DEU", ElementsAre("de")), Pair("USA", ElementsAre("next", "kept-next"))));
  EXPECT_EQ(state.usaPrice(), 4.99);
  // These fields belong to price schedules; a subscription's rows leave them empty.
  EXPECT_THAT(state.automatic, IsEmpty());
  EXPECT_THAT(state.manualTerritories, IsEmpty());
  EXPECT_THAT(state.upcomingManual, IsEmpty());
  EXPECT_EQ(state.usaPointID, std::nullopt);
}

// Covers a manual row over an automatic one (USA, DEU), a manual row not yet started (FRA) and a
// future row with neither price nor point (JPN).
TEST_F(PriceStateTest, ScheduleLaysManualPricesOverAutomaticOnes) {
  serveAppSchedule("app1",
                   {PriceRow{"m-usa", "USA", "4.99", "2025-01-01"}, PriceRow{"m-deu", "DEU", "3.99", "2025-01-01"},
                    PriceRow{"m-fra", "FRA", "2.99", "2026-05-01"},
                    PriceRow{"m-jpn", "JPN", std::nullopt, "2026-04-01", std::nullopt, false, ""}},
                   {PriceRow{"a-usa", "USA", "5.99", std::nullopt}, PriceRow{"a-deu", "DEU", "5.49", std::nullopt},
                    PriceRow{"a-fra", "FRA", "5.29", std::nullopt}});
  PriceState state = load(PriceKind::app, "app1");
  EXPECT_EQ(state.current.at("DEU"), (PriceState::Current{3.99, "p-m-deu", "m-deu", "USD"}));
  // The manual French row starts in May, so on 1 March the automatic row still sets the price.
  EXPECT_EQ(state.current.at("FRA").rowID, "a-fra");
  EXPECT_EQ(state.usaPrice(), 4.99);
  // Automatic prices are kept even where a manual price overrides them: DEU is 3.99 in `current`
  // and 5.49 here.
  EXPECT_THAT(state.automatic, ElementsAre(Pair("DEU", 5.49), Pair("FRA", 5.29), Pair("USA", 5.99)));
  // USA has a manual price in force as well, but is left out of this set by rule.
  EXPECT_THAT(state.manualTerritories, ElementsAre("DEU"));
  EXPECT_EQ(state.usaPointID, "p-m-usa");
  // A row without a point id is still listed, with "?" in its place, so that no planned change
  // goes unseen.
  EXPECT_THAT(state.upcomingManual,
              ElementsAre("FRA p-m-fra from 2026-05-01", "JPN ? from 2026-04-01"));
  EXPECT_THAT(state.pendingRows, IsEmpty());
}

// The manual US row is in force but carries no point id, so the point has to come from the
// automatic row.
TEST_F(PriceStateTest, USPointFallsBackToTheAutomaticRowAndAnUnscheduledPurchaseIsEmpty) {
  serveIAPSchedule("iap1", {PriceRow{"m-usa", "USA", "4.99", std::nullopt, std::nullopt, false, ""}},
                   {PriceRow{"a-usa", "USA", "5.99", std::nullopt}});
  EXPECT_EQ(load(PriceKind::iap, "iap1").usaPointID, "p-a-usa");

  serveIAPSchedule("iap2", {}, {}, /*linked=*/false);
  // The log already holds the requests for iap1, so only the growth from here on is compared.
  const std::size_t before = lines().size();
  PriceState empty = load(PriceKind::iap, "iap2");
  // One request is enough to learn that no schedule is linked; the manual and automatic rows are
  // then not requested.
  EXPECT_EQ(lines().size(), before + 1);
  EXPECT_THAT(empty.current, IsEmpty());
  EXPECT_EQ(empty.usaPointID, std::nullopt);
}

// The steps share one state and build on each other, so their order matters.
TEST_F(PriceStateTest, FillAutomaticPricesReadsEqualizationsOnlyWhenSomeAreMissing) {
  PriceState state;
  // The point in `current` and `usaPointID` differ on purpose: the requested path then reveals
  // which one was used, US1 for a subscription and IAPUS for an in-app purchase.
  state.current["USA"] = PriceState::Current{4.99, "US1", "r1", "USD"};
  state.usaPointID = "IAPUS";
  PriceState::fillAutomaticPrices(PriceKind::iap, *client, state, {});
  EXPECT_THAT(lines(), IsEmpty());  // only "USA" is current
  EXPECT_THAT(state.automatic, IsEmpty());

  state.current["DEU"] = PriceState::Current{3.99, "DE1", "r2", "EUR"};
  state.automatic["DEU"] = 9.99;
  PriceState::fillAutomaticPrices(PriceKind::app, *client, state, {});
  EXPECT_THAT(lines(), IsEmpty());  // every non-US territory has one

  // FRA is now current without an automatic price, and this single gap is what triggers the read.
  state.current["FRA"] = PriceState::Current{3.49, "FR1", "r3", "EUR"};
  const client::Endpoint equalizations("/v1/subscriptionPricePoints/US1/equalizations",
                                       {{"include", "territory"}, {"limit", "200"}});
  on(equalizations, testing::listPage({testing::pricePoint("subscriptionPricePoints", "e1", "4.79", "DEU"),
                                       testing::pricePoint("subscriptionPricePoints", "e2", "4.59", "FRA"),
                                       testing::pricePoint("subscriptionPricePoints", "e3", "700", "JPN")}));
  PriceState::fillAutomaticPrices(PriceKind::subscription, *client, state, {});
  // DEU keeps 9.99 although the answer offers 4.79, FRA is filled in, and JPN is added although it
  // has no current price.
  EXPECT_THAT(state.automatic, ElementsAre(Pair("DEU", 9.99), Pair("FRA", 4.59), Pair("JPN", 700)));

  // Opens the gap again; without it the call would return before sending a request and the 404
  // would never be met.
  state.automatic.erase("FRA");
  const std::map<std::string, double> before = state.automatic;
  transport->on(testing::getLine(client::Endpoint("/v1/inAppPurchasePricePoints/IAPUS/equalizations",
                                                  {{"include", "territory"}, {"limit", "200"}})),
                cvn::testing::ScriptedAnswer::apiError(404, "NOT_FOUND", "no such point"));
  cvn::testing::caughtASCError([&] { PriceState::fillAutomaticPrices(PriceKind::iap, *client, state, {}); });
  // The read fails before anything is added, so the earlier entries are intact.
  EXPECT_EQ(state.automatic, before);
}

// Of the six points, two remain: "d" replaces "a" for DEU because it comes later, and the French
// point is placed by its id. An id that cannot be decoded, an unreadable price and a missing price
// each drop their point.
TEST_F(PriceStateTest, PricePointsTakeTheLinkedTerritoryElseTheOneTheirIdNames) {
  // This id contains its territory, and the point is served without a linked one, so FRA can come
  // from nowhere else.
  const std::string frenchPoint =
      api::PricePointID{R"({"s":"1","t":"FRA","p":"10001"})", "1", "FRA", "10001"}.encoded();
  on(client::Endpoint("/v1/x/equalizations", {{"include", "territory"}, {"limit", "200"}}),
     testing::listPage({testing::pricePoint("p", "a", "1.00", "DEU"), testing::pricePoint("p", frenchPoint, "1.10", ""),
                        testing::pricePoint("p", "not base64!", "1.20", ""), testing::pricePoint("p", "b", "free", "ITA"),
                        testing::pricePoint("p", "c", std::nullopt, "ESP"), testing::pricePoint("p", "d", "2.00", "DEU")}));
  EXPECT_THAT(SubscriptionPricing::pricePoints("/v1/x/equalizations", *client, {}),
              ElementsAre(Pair("DEU", LadderPoint{"d", 2.0}), Pair("FRA", LadderPoint{frenchPoint, 1.10})));
}

// An empty currency and missing attributes both leave the territory out. Of two USA entries the
// later wins, hence USN.
TEST_F(PriceStateTest, TerritoriesMapToTheirCurrencies) {
  on(client::Endpoint("/v1/territories", {{"limit", "200"}}),
     testing::listPage({JSONValue::object({{"type", "territories"}, {"id", "USA"}, {"attributes", JSONValue::object({{"currency", "USD"}})}}),
                        JSONValue::object({{"type", "territories"}, {"id", "ATA"}, {"attributes", JSONValue::object({{"currency", ""}})}}),
                        JSONValue::object({{"type", "territories"}, {"id", "XKS"}}),
                        JSONValue::object({{"type", "territories"}, {"id", "USA"}, {"attributes", JSONValue::object({{"currency", "USN"}})}})}));
  EXPECT_THAT(Territories::list(*client, {}), ElementsAre(Pair("USA", "USN")));
}

// Purchases are passed before subscriptions, yet subscriptions come first in the result.
TEST(PricedItemTest, ListsSubscriptionsThenPurchasesThenTheApp) {
  auto iap = api::decodeJSON<api::Resource<api::InAppPurchaseAttributes>>(
      testing::product("inAppPurchases", "i1", "coins", "Coins", "APPROVED"));
  // Without attributes, the product id and name become empty texts while the state stays absent.
  auto bare = api::decodeJSON<api::Resource<api::InAppPurchaseAttributes>>(
      JSONValue::object({{"type", "inAppPurchases"}, {"id", "i2"}}));
  auto subscription = api::decodeJSON<api::Resource<api::SubscriptionAttributes>>(
      testing::product("subscriptions", "s1", "pro", std::nullopt, "READY_FOR_SALE"));
  std::vector<PricedItem> items = PricedItem::list("app1", true, {iap, bare}, {subscription});
  EXPECT_THAT(items, ElementsAre(PricedItem{PriceKind::subscription, "s1", "pro", "", "READY_FOR_SALE"},
                                 PricedItem{PriceKind::iap, "i1", "coins", "Coins", "APPROVED"},
                                 PricedItem{PriceKind::iap, "i2", "", "", std::nullopt},
                                 PricedItem{PriceKind::app, "app1", "(app price)", "(app price)", std::nullopt}));
  // With the flag false, the subscription passed in is ignored.
  EXPECT_THAT(PricedItem::list("app1", false, {}, {subscription}),
              ElementsAre(PricedItem{PriceKind::app, "app1", "(app price)", "(app price)", std::nullopt}));

  EXPECT_TRUE(items[0].isApprovedOrOnSale());
  EXPECT_TRUE(items[1].isApprovedOrOnSale());
  // An absent state does not count as approved, nor does "approved" in lower case: the match is
  // case-sensitive.
  EXPECT_FALSE(items[2].isApprovedOrOnSale());
  EXPECT_FALSE((PricedItem{PriceKind::iap, "i", "", "", "approved"}.isApprovedOrOnSale()));

  EXPECT_EQ(items[1].toJSON().compact(), R"({"kind":"iap","id":"i1","product_id":"coins","name":"Coins","state":"APPROVED"})");
  // The raw string needs the delimiter j because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain one. The absent state yields no key.
  EXPECT_EQ(items[3].toJSON().compact(), R"j({"kind":"app","id":"app1","product_id":"(app price)","name":"(app price)"})j");
  EXPECT_EQ(api::decode<PricedItem>(items[1].toJSON().compact()), items[1]);
  // An unknown kind is an error and does not fall back to a default.
  EXPECT_THROW(api::decode<PricedItem>(R"({"kind":"bundle","id":"1","product_id":"","name":""})"), api::DecodingError);
}

}  // namespace
}  // namespace cvn::pricing
