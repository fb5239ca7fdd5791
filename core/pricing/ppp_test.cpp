/*
 * Plans prices from hand-made price states and compares the outcome territory by territory.
 * Ladders are stored in a temporary folder and the factors and exchange rates are small round
 * numbers, so a target can be worked out by hand: the US price times the territory's factor, with
 * the level being the factor divided by the exchange rate. Most planning tests start from cached
 * ladders, while the scripted transport answers the reads that remain. Further cases cover items
 * that cannot be planned, the share of territories that need a ladder, the JSON form of a plan and
 * the reading of prices by planItem.
 */
#include "core/pricing/ppp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/price_point_id.h"
#include "core/platform/files.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::PriceRow;

// A price-point id of `product` in `territory`, as App Store Connect writes them.
std::string pointID(const std::string& product, const std::string& territory, const std::string& tier) {
  // The raw JSON and the three separate fields carry the same values, so the encoded id agrees
  // with its parts.
  return api::PricePointID{R"({"s":")" + product + R"(","t":")" + territory + R"(","p":")" + tier + R"("})", product,
                           territory, tier}
      .encoded();
}

// The ladders, the price maths and the currencies belong to the fixture, so a test has to supply
// just the item, the state and the ladders it needs.
class PPPTest : public testing::PricingTest {
 protected:
  const PricedItem iap{PriceKind::iap, "I1", "com.acme.coins", "Coins", "APPROVED"};

  // A ladder cached for another in-app purchase, "OTHER", as ladders are shared per kind.
  void cacheLadder(PriceKind kind, const std::string& territory, const std::vector<double>& prices) {
    std::vector<LadderPoint> points;
    for (std::size_t i = 0; i < prices.size(); ++i) {
      // The tier follows from the position: the third price of a ladder gets tier 10002. The
      // expected ids below rely on this, so inserting a price into a ladder shifts the tiers after
      // it.
      points.push_back({pointID("OTHER", territory, std::to_string(10000 + i)), prices[i]});
    }
    cacheLadderPoints(kind, territory, points);
  }
  void cacheLadderPoints(PriceKind kind, const std::string& territory, const std::vector<LadderPoint>& points) {
    // Reads the stored ladders back first, because store() takes the whole map for a kind; storing
    // the new one alone would lose the territories cached earlier.
    auto cached = ladders.cachedLadders(kind, clock.now());
    cached.insert_or_assign(territory, PriceLadders::cached(points, clock.now()));
    ladders.store(kind, cached);
  }

  // Ten territories besides the USA, one for each way a territory can end.
  PriceState fixtureState() {
    PriceState state;
    // Sets the price charged now and Apple's own price separately. Apple's price is what the floor
    // is taken from and what a match is held against.
    auto automatic = [&](const std::string& territory, double price, double applePrice) {
      state.current[territory] = {price, "auto-" + territory, "row-" + territory, std::nullopt};
      state.automatic[territory] = applePrice;
    };
    // Leaves Apple's price unset; CHE and NOR get theirs on a line of their own, MEX has none.
    auto manual = [&](const std::string& territory, double price) {
      state.current[territory] = {price, "manual-" + territory, "row-" + territory, std::nullopt};
      state.manualTerritories.insert(territory);
    };
    // The one row with a currency. The others carry nullopt, so their currency has to come from
    // the `currencies` map.
    state.current["USA"] = {10, "pp-usa", "row-usa", "USD"};
    state.usaPointID = "pp-usa";
    automatic("BRA", 49.9, 50);  // planned: target 20
    manual("CHE", 15);           // level 1.67: rich
    state.automatic["CHE"] = 14;
    automatic("EGY", 499, 500);    // its point's id does not parse: skipped
    automatic("IND", 799, 800);    // floored to 200, first match 199 is re-matched
    automatic("JPN", 1500, 1500);  // level exactly 0.6: rich
    manual("MEX", 99);             // no factor: skipped, manual price kept
    manual("NOR", 9);              // match above Apple's price: kept, neither changed nor skipped
    state.automatic["NOR"] = 10;
    automatic("POL", 20, 20);
    state.automatic.erase("POL");  // no Apple price: skipped
    automatic("TUR", 39.99, 100);  // match equals the price now: no change
    automatic("ZAF", 100, 100);    // only sub-dollar points: skipped
    return state;
  }
  void cacheFixtureLadders(PriceKind kind) {
    // Each of the ten territories gets a ladder, even those that end up rich or skipped, since one
    // without would be asked for over the network. BRA's target is 10 x 2 = 20, and 19.9 is the
    // nearest price.
    cacheLadder(kind, "BRA", {9.9, 14.9, 19.9, 24.9, 54.9});
    cacheLadder(kind, "CHE", {9, 15});
    cacheLadderPoints(kind, "EGY", {{"not-a-point-id", 130}});
    cacheLadder(kind, "IND", {99, 199, 205});
    cacheLadder(kind, "JPN", {900, 1500});
    cacheLadder(kind, "MEX", {49, 99});
    cacheLadder(kind, "NOR", {50});
    cacheLadder(kind, "POL", {9.99});
    // The target is 10 x 4 = 40, so 39.99 wins, which is what TUR already costs.
    cacheLadder(kind, "TUR", {34.99, 39.99, 44.99});
    // 5 ZAR at 10 to the dollar is 0.50 dollars, so this ladder has nothing of a dollar or more.
    cacheLadder(kind, "ZAF", {5});
  }

  // Plans with the fixture's tables and the test clock, the same clock that stamps the cached
  // ladders.
  PPP::ItemPlan plan(const PricedItem& item, const PriceState& state, PPP::Options options = {}) {
    return PPP::plan(item, state, options, math, currencies, ladders, *client, clock.now(), {});
  }

  cvn::testing::TemporaryFolder folder;
  // Must stay below `folder`: members are initialised in the order of declaration, and this one
  // needs the folder's path.
  PriceLadders ladders{folder.path() / "ladders"};
  // Factors by territory, then exchange rates by currency. CHE gives 1.5 / 0.9 = 1.67 and JPN 90 /
  // 150 = 0.6. MEX is missing from the first map while MXN is in the second, so it has a currency
  // and a rate but no factor.
  PPPMath math{{{"USA", 1},
                {"BRA", 2},
                {"CHE", 1.5},
                {"EGY", 10},
                {"IND", 10},
                {"JPN", 90},
                {"NOR", 5},
                {"POL", 2},
                {"TUR", 4},
                {"ZAF", 5}},
               {{"BRL", 5},
                {"CHF", 0.9},
                {"EGP", 50},
                {"INR", 100},
                {"JPY", 150},
                {"MXN", 18},
                {"NOK", 10},
                {"PLN", 4},
                {"TRY", 20},
                {"ZAR", 10}}};
  std::map<std::string, std::string> currencies{{"USA", "USD"}, {"BRA", "BRL"}, {"CHE", "CHF"}, {"EGY", "EGP"},
                                                {"IND", "INR"}, {"JPN", "JPY"}, {"MEX", "MXN"}, {"NOR", "NOK"},
                                                {"POL", "PLN"}, {"TUR", "TRY"}, {"ZAF", "ZAR"}};
};

TEST_F(PPPTest, PlansEveryTerritoryByItsLevelFloorAndLadder) {
  cacheFixtureLadders(PriceKind::iap);
  PPP::ItemPlan result = plan(iap, fixtureState());
  // A territory without a cached ladder would show up here as a request.
  EXPECT_THAT(transport->requestLines(), IsEmpty());  // every ladder from the cache

  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.usaPrice, 10);
  // Level 2 / 5 = 0.4 and 19.9 / 5 = 3.98 dollars; from 49.9 down to 19.9 is -60.1 percent. The
  // point id names I1 although the ladder was cached for OTHER: the plan rewrites the product in a
  // shared ladder's ids.
  PPP::Change bra{"BRA", "BRL", 49.9, 19.9, 0.4, 20, 3.98, -60.1, false, {}, pointID("I1", "BRA", "10002")};
  // The target stays 10 x 10 = 100 and is reported as such, but a quarter of Apple's 800 is 200.
  // The nearest price, 199, lies below that floor, so 205 is taken and the change is marked as
  // floored.
  PPP::Change ind{"IND",
                  "INR",
                  799,
                  205,
                  0.1,
                  100,
                  2.05,
                  -74.3,
                  true,
                  {"level 0.10 vs published 0.21"},
                  pointID("I1", "IND", "10002")};
  ASSERT_EQ(result.changes.size(), 2u);
  EXPECT_EQ(result.changes[0].territory, "BRA");
  EXPECT_NEAR(result.changes[0].pppTarget, bra.pppTarget, 1e-9);
  EXPECT_NEAR(result.changes[0].usdEquivalent, bra.usdEquivalent, 1e-9);
  // The computed values are copied over once they have been compared with a tolerance, so that the
  // exact comparison of the whole struct does not fail on rounding.
  bra.pppTarget = result.changes[0].pppTarget;
  bra.usdEquivalent = result.changes[0].usdEquivalent;
  EXPECT_EQ(result.changes[0], bra);
  ind.level = result.changes[1].level;
  ind.pppTarget = result.changes[1].pppTarget;
  EXPECT_NEAR(ind.pppTarget, 100, 1e-9);
  EXPECT_EQ(result.changes[1], ind);

  // Holds more than the changes. TUR keeps its matched point without a change, and MEX and NOR
  // keep the manual points they have, since leaving them out would send them back to Apple's
  // price. CHE is rich and drops out.
  EXPECT_THAT(result.desired, ElementsAre(Pair("BRA", pointID("I1", "BRA", "10002")),
                                          Pair("IND", pointID("I1", "IND", "10002")), Pair("MEX", "manual-MEX"),
                                          Pair("NOR", "manual-NOR"), Pair("TUR", pointID("I1", "TUR", "10001"))));
  EXPECT_THAT(result.skippedRich, ElementsAre("CHE", "JPN"));
  EXPECT_THAT(result.skipped, ElementsAre("EGY", "MEX", "POL", "ZAF"));
  // CHE is missing from `desired`, while BRA, IND and TUR are new there, so the custom set
  // differs.
  EXPECT_THAT(result.currentManual, ElementsAre("CHE", "MEX", "NOR"));
  EXPECT_TRUE(result.customSetChanges());  // CHE goes back to Apple's price
  EXPECT_TRUE(result.needsWrite());

  // A subscription keeps no manual price: skipped and rejected territories stay out of `desired`.
  cacheFixtureLadders(PriceKind::subscription);
  // Ladders are cached per kind, which is why they were stored again before this plan.
  PPP::ItemPlan subscription =
      plan(PricedItem{PriceKind::subscription, "S1", "pro", "Pro", std::nullopt}, fixtureState());
  EXPECT_THAT(subscription.skipped, ElementsAre("EGY", "MEX", "POL", "ZAF"));
  EXPECT_THAT(subscription.desired,
              ElementsAre(Pair("BRA", ::testing::_), Pair("IND", ::testing::_), Pair("TUR", ::testing::_)));
  // False although currentManual and `desired` differ: a subscription has no custom set to
  // replace.
  EXPECT_FALSE(subscription.customSetChanges());
}

TEST_F(PPPTest, ALevelJustBelowTheMaximumIsPlanned) {
  cacheFixtureLadders(PriceKind::iap);
  // JPN's level is 0.6, which counts as rich when the maximum is 0.6; raising the maximum by a
  // hair is enough to let it through.
  PPP::ItemPlan result = plan(iap, fixtureState(), {.floor = 0.25, .maxLevel = 0.6000001});
  EXPECT_THAT(result.skippedRich, ElementsAre("CHE"));
  EXPECT_TRUE(result.desired.contains("JPN"));  // 1500 x 0.25 floor; 900 is the nearest to 10 x 0.6 x 150
  ASSERT_EQ(result.changes.size(), 3u);
  EXPECT_EQ(result.changes[2].territory, "JPN");
  // The floor of 375 lies below the target of 900 and plays no part.
  EXPECT_EQ(result.changes[2].to, 900);
}

TEST_F(PPPTest, UnplannableItemsCarryTheirErrorInThePlan) {
  struct Case {
    std::map<std::string, double> prices;
    std::optional<std::string> error;
  };
  // The number of territories is tested first: an empty list has no US price either, yet gets the
  // message about the count. A US price of 0 is treated like a missing one.
  for (const Case& c : std::vector<Case>{
           {{{"USA", 4.99}}, "price list came back with 1 territories; refusing to treat that as no changes"},
           {{}, "price list came back with 0 territories; refusing to treat that as no changes"},
           {{{"USA", 0}, {"BRA", 9.9}}, "no USA base price; cannot derive PPP prices"},
           {{{"BRA", 9.9}, {"IND", 99}}, "no USA base price; cannot derive PPP prices"},
       }) {
    PriceState state;
    for (const auto& [territory, price] : c.prices) state.current[territory] = {price, std::nullopt, "r", std::nullopt};
    PPP::ItemPlan result = plan(iap, state);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.usaPrice, std::nullopt);
    EXPECT_FALSE(result.needsWrite());
    // Without a US price the app's own price is free; an in-app purchase is not.
    const bool noBasePrice = c.prices.size() >= 2;
    // Set when there are two or more territories but no usable US price. A list that is too short
    // says nothing about the price, so it must not make the app look free.
    EXPECT_EQ(result.noBasePrice, noBasePrice);
    EXPECT_FALSE(result.isFreeApp());
    // Changing the kind on the finished plan is enough, as isFreeApp() works from the kind and
    // noBasePrice.
    result.item.kind = PriceKind::app;
    EXPECT_EQ(result.isFreeApp(), noBasePrice);
  }
  // These items fail before any ladder is read.
  EXPECT_THAT(transport->requestLines(), IsEmpty());
}

TEST_F(PPPTest, NinetyPercentOfTheTerritoriesNeedALadder) {
  PriceState state;
  state.current["USA"] = {10, "pp-usa", "r", "USD"};
  for (int i = 0; i < 50; ++i) {
    // The leading zero keeps the codes in numeric order when sorted, so that T44 comes before T45
    // and is the first missing territory further down.
    const std::string territory = std::string(i < 10 ? "T0" : "T") + std::to_string(i);
    state.current[territory] = {1, std::nullopt, "r", std::nullopt};
    // T00 to T44 get a ladder, 45 of 50, which is exactly ninety percent and still enough.
    if (i < 45) cacheLadder(PriceKind::iap, territory, {1});
  }
  PPP::ItemPlan covered = plan(iap, state);
  EXPECT_EQ(covered.error, std::nullopt);  // 45 of 50
  EXPECT_EQ(covered.skipped.size(), 50u);  // no currencies for these codes

  // One territory fewer: the error names why the first missing territory has no ladder when its
  // read failed, and nothing more when it was answered without a price point.
  auto cached = ladders.cachedLadders(PriceKind::iap, clock.now());
  // Leaves 44 of 50, or 88 percent. Storing the smaller map also removes T44 from the cache, so
  // the next plan has to ask for it.
  cached.erase("T44");
  ladders.store(PriceKind::iap, cached);
  const auto points = [](const std::string& territory) {
    return testing::getLine(
        client::Endpoint("/v2/inAppPurchases/I1/pricePoints", {{"filter[territory]", territory}, {"limit", "200"}}));
  };
  // An answer without price points is not a failed read, so these five count as missing but add no
  // reason to the message.
  for (int i = 45; i < 50; ++i) on(points("T" + std::to_string(i)), cvn::testing::ScriptedAnswer::status(200, R"({"data":[]})"));
  struct Case {
    cvn::testing::ScriptedAnswer answer;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {cvn::testing::ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR",
                                                   "The API key in use does not allow this request"),
            "only 44 of 50 territories returned a price ladder (T44: The API key in use does not allow this request)"},
           {cvn::testing::ScriptedAnswer::status(200, R"({"data":[]})"),
            "only 44 of 50 territories returned a price ladder"},
       }) {
    on(points("T44"), c.answer);
    PPP::ItemPlan short_ = plan(iap, state);
    EXPECT_EQ(short_.error, c.error);
    // The US price is known before the ladders are counted and stays in the plan beside the error.
    EXPECT_EQ(short_.usaPrice, 10);
    // The plan stops at the error, before it sorts territories into skipped and the rest.
    EXPECT_THAT(short_.skipped, IsEmpty());
  }
}

// Compares the exact text, so the names and the order of the keys are fixed here; a renamed key
// would break whoever reads a printed plan.
TEST_F(PPPTest, ThePlanPrintsWithSnakeCaseKeysAndReadsBack) {
  PPP::ItemPlan result;
  result.item = iap;
  result.usaPrice = 0.99;
  result.changes = {PPP::Change{"BRA", "BRL", 5.9, 2.9, 0.4, 1.98, 0.58, -50.8, false, {"w"}, "pp"}};
  result.desired = {{"BRA", "pp"}};
  result.currentManual = {"BRA"};
  EXPECT_EQ(
      result.toJSON().compact(),
      R"({"item":{"kind":"iap","id":"I1","product_id":"com.acme.coins","name":"Coins","state":"APPROVED"},)"
      R"("usa_price":0.99,"changes":[{"territory":"BRA","currency":"BRL","from":5.9,"to":2.9,"level":0.4,)"
      R"("ppp_target":1.98,"usd_equivalent":0.58,"percent_change":-50.8,"floored":false,"warnings":["w"],)"
      R"("price_point_id":"pp"}],"desired":{"BRA":"pp"},"skipped_rich":[],"skipped":[],"current_manual":["BRA"]})");
  // Neither `error` nor noBasePrice is set in this plan, so reading the text back gives an equal
  // value.
  EXPECT_EQ(JSONValue::parse(result.toJSON().compact()).decode<PPP::ItemPlan>(), result);

  PPP::ItemPlan failed;
  failed.item = iap;
  failed.error = "no USA base price; cannot derive PPP prices";
  failed.noBasePrice = true;
  const std::string text = failed.toJSON().compact();
  // noBasePrice is set above, but it is internal to the program and must not be printed.
  EXPECT_EQ(text.find("base_price"), std::string::npos);
  // An unset US price leaves its key out instead of printing null.
  EXPECT_EQ(text.find("usa_price"), std::string::npos);
  EXPECT_NE(text.find(R"("error":"no USA base price; cannot derive PPP prices")"), std::string::npos);
}

TEST_F(PPPTest, APriceOfZeroNowGivesAChangeOfZeroPercent) {
  cacheLadder(PriceKind::iap, "BRA", {19.9});
  PriceState state;
  state.current["USA"] = {10, "pp-usa", "r", "USD"};
  // The percentage is taken relative to this price, so 0 would mean a division by zero; the plan
  // reports 0 percent instead.
  state.current["BRA"] = {0, "auto-BRA", "r", std::nullopt};
  state.automatic["BRA"] = 50;
  PPP::ItemPlan result = plan(iap, state);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].percentChange, 0);
  // JSON has no number for infinity or NaN, so a percentage of that sort would be a problem at the
  // latest here.
  EXPECT_NO_THROW(result.toJSON().compact());
}

TEST_F(PPPTest, PlanItemReadsThePricesAndCompletesApplesPricesFromTheEqualizations) {
  // BRA carries a manual price, so the schedule has no automatic price for it.
  serveIAPSchedule("I1",
                   {PriceRow{"m-usa", "USA", "10", "2025-01-01", std::nullopt, false, "pp-usa"},
                    PriceRow{"m-bra", "BRA", "49.9", "2025-01-01", std::nullopt, false, "pp-bra", "BRL"}},
                   {PriceRow{"a-usa", "USA", "10", std::nullopt}});
  // The equalizations are those of the current US point, pp-usa, and give 50 as Apple's price for
  // BRA.
  on(client::Endpoint("/v1/inAppPurchasePricePoints/pp-usa/equalizations",
                      {{"include", "territory"}, {"limit", "200"}}),
     testing::listPage({testing::pricePoint("inAppPurchasePricePoints", "eq-bra", "50", "BRA")}));
  // The target is 10 x 2 = 20, so 19.9 is chosen over 9.9.
  cacheLadder(PriceKind::iap, "BRA", {9.9, 19.9});
  PPP::PlannedItem planned = PPP::planItem(iap, {}, math, currencies, ladders, *client, "2026-03-01", clock.now(), {});
  EXPECT_EQ(planned.state.automatic.at("BRA"), 50);
  // USA has a manual row as well but is not listed, as the base territory is not part of the
  // custom set.
  EXPECT_THAT(planned.plan.currentManual, ElementsAre("BRA"));
  ASSERT_EQ(planned.plan.changes.size(), 1u);
  EXPECT_EQ(planned.plan.changes[0].to, 19.9);

  // A failed read of the schedule is thrown to the caller, unlike the errors above, which are
  // carried in the plan.
  transport->on(testing::getLine(client::Endpoint("/v2/inAppPurchases/I1/relationships/iapPriceSchedule")),
                cvn::testing::ScriptedAnswer::status(500));
  EXPECT_THROW(PPP::planItem(iap, {}, math, currencies, ladders, *client, "2026-03-01", clock.now(), {}),
               api::ASCError);
}

}  // namespace
}  // namespace cvn::pricing
