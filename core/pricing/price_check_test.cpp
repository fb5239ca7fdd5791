/*
 * Tests the fingerprint functions on hand-made states, then the whole step against scripted price
 * answers. The step tests follow one path: serve prices, plan a step from them, perhaps serve
 * others, then run the step. That order matters, because planning and running each load the prices
 * served at that moment. Where success is expected the test just calls run(), as an error thrown
 * from it would fail the test.
 */
#include "core/pricing/price_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/changes/change_actions.h"
#include "core/pricing/pricing_steps.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::PriceRow;

TEST(PriceCheckFingerprintTest, SchedulesCountUSAAndManualTerritoriesSubscriptionsEveryTerritory) {
  PriceState state;
  // Each row is one case: a point id, a manual price without a point, an automatic price, and a
  // price with a long decimal text.
  state.current = {{"USA", {4.99, "pp-usa", "r1", "USD"}},
                   {"DEU", {10, std::nullopt, "r2", "EUR"}},  // manual, no point: its price
                   {"FRA", {4.49, "pp-fra", "r3", "EUR"}},    // automatic
                   {"JPN", {0.1 + 0.2, std::nullopt, "r4", "JPY"}}};
  state.manualTerritories = {"DEU"};
  // The ids are given out of order on purpose: "row-b", "row-a" must come out as "row-a,row-b",
  // and "r9" with an empty id as ",r9".
  state.pendingRows = {{"GBR", {"row-b", "row-a"}}, {"ITA", {"r9", ""}}};  // an empty id keeps its place
  state.upcomingManual = {"DEU pp-x from 2027-02-01", "ITA 3.99 from 2027-03-01"};

  // FRA and JPN drop out, being neither USA nor manual. The pending and upcoming entries are not
  // filtered by kind, so GBR and ITA stay.
  EXPECT_THAT(PriceCheck::fingerprint(PriceKind::iap, state),
              ElementsAre(Pair("DEU", "10.0"), Pair("USA", "pp-usa"), Pair("pending GBR", "row-a,row-b"),
                          Pair("pending ITA", ",r9"),
                          Pair("upcoming", "DEU pp-x from 2027-02-01;ITA 3.99 from 2027-03-01")));
  // The same state now keeps all four territories. In doubles 0.1 + 0.2 is not 0.3, and the text
  // shows the difference instead of rounding it away.
  EXPECT_THAT(PriceCheck::fingerprint(PriceKind::subscription, state),
              ElementsAre(Pair("DEU", "10.0"), Pair("FRA", "pp-fra"), Pair("JPN", "0.30000000000000004"),
                          Pair("USA", "pp-usa"), Pair("pending GBR", "row-a,row-b"), Pair("pending ITA", ",r9"),
                          Pair("upcoming", ::testing::_)));
  // An empty state gives no keys, not even an empty "upcoming".
  EXPECT_THAT(PriceCheck::fingerprint(PriceKind::app, PriceState{}), IsEmpty());
}

TEST(PriceCheckFingerprintTest, ChangedKeysCountKeysOnOneSideOnly) {
  // USA is equal and left out, DEU differs in text, "upcoming" is only on the left and "pending
  // FRA" only on the right.
  EXPECT_THAT(PriceCheck::changedKeys({{"USA", "a"}, {"DEU", "b"}, {"upcoming", "x"}},
                                      {{"USA", "a"}, {"DEU", "c"}, {"pending FRA", "r"}}),
              ElementsAre("DEU", "pending FRA", "upcoming"));
  // The number and the null are dropped, not turned into text.
  EXPECT_THAT(PriceCheck::stringMembers(JSONValue::parse(R"({"a":"x","b":1,"c":null,"d":"y"})")),
              ElementsAre(Pair("a", "x"), Pair("d", "y")));
  EXPECT_THAT(PriceCheck::stringMembers(JSONValue::parse("[1]")), IsEmpty());
}

// Holds an in-app purchase and a subscription, whose fingerprints follow different rules, and the
// helpers that plan a step, run it and catch its error text.
class PriceCheckTest : public testing::PricingTest {
 protected:
  // Lies after the March 2026 row and before the April one used below, so it decides which rows
  // are in force and which are pending.
  static constexpr std::string_view kDay = "2026-03-05";
  const PricedItem iap{PriceKind::iap, "I1", "com.acme.coins", "Coins", "APPROVED"};
  const PricedItem subscription{PriceKind::subscription, "S1", "com.acme.pro", "Pro", std::nullopt};

  // The step made from the prices as they are served now.
  changes::ChangeItem plannedStep(const PricedItem& item) {
    // The load and the payload get the same day; run() reads for the payload's day, so both
    // fingerprints are taken alike.
    return PriceCheck::item(item, PriceState::load(item, *client, kDay, {}), kDay);
  }
  // Needs a step with a payload, which item() gives. The empty stop token never asks for a stop.
  void run(const changes::ChangeItem& step) { PriceCheck::run(*step.payload, *client, {}); }
  std::string failure(const changes::ChangeItem& step) {
    return cvn::testing::caughtASCError([&] { run(step); }).errorDescription();
  }
  // Serving again after planning is how the tests play a price change made in between.
  void serveIAP(std::vector<PriceRow> manual, std::vector<PriceRow> automatic) {
    serveIAPSchedule("I1", std::move(manual), std::move(automatic));
  }
};

TEST_F(PriceCheckTest, TheStepCarriesTheItemTheDayAndTheFingerprint) {
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}}, {PriceRow{"a-deu", "DEU", "0.89", std::nullopt}});
  changes::ChangeItem step = plannedStep(iap);
  EXPECT_EQ(step.action, "price-check");
  EXPECT_EQ(step.resourceType, "prices");
  EXPECT_EQ(step.resourceID, "I1");
  EXPECT_EQ(step.field, "prices unchanged since planning com.acme.coins");
  EXPECT_EQ(step.locale, std::nullopt);
  EXPECT_EQ(step.oldValue, std::nullopt);
  EXPECT_EQ(step.newValue, std::nullopt);
  // DEU is missing from the fingerprint because its price is automatic. The scripted point id is
  // the row id with "p-" before it, hence "p-m-usa".
  EXPECT_EQ(step.payload, JSONValue::parse(R"({
      "item":{"kind":"iap","id":"I1","product_id":"com.acme.coins","name":"Coins","state":"APPROVED"},
      "today":"2026-03-05","fingerprint":{"USA":"p-m-usa"}})"));
  run(step);  // unchanged: succeeds
}

TEST_F(PriceCheckTest, ANewManualPriceFailsTheCheckAnAutomaticChangeDoesNot) {
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}}, {PriceRow{"a-deu", "DEU", "0.89", std::nullopt}});
  changes::ChangeItem step = plannedStep(iap);

  // The automatic DEU price gets a new row and a new amount, but it was never in the fingerprint,
  // so the step still passes.
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}}, {PriceRow{"a-deu2", "DEU", "0.99", std::nullopt}});
  run(step);

  // FRA becomes manual from a date before the planned day, so the new read has a key that the
  // stored fingerprint lacks. USA is as before and not named.
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}, PriceRow{"m-fra", "FRA", "0.79", "2026-01-01"}},
           {PriceRow{"a-deu", "DEU", "0.89", std::nullopt}});
  EXPECT_EQ(failure(step), "com.acme.coins: prices changed in App Store Connect since planning (FRA); plan again");
}

TEST_F(PriceCheckTest, ReadsThePricesForTheDayTheyWerePlannedFor) {
  // On the planned day the April row is pending and the March row in force; the test clock's own
  // day (2023) would see neither in force.
  serveSubscriptionPrices("S1",
                          {PriceRow{"old", "USA", "4.99", "2025-01-01"}, PriceRow{"mar", "USA", "5.99", "2026-03-01"},
                           PriceRow{"apr", "USA", "6.99", "2026-04-01"}});
  changes::ChangeItem step = plannedStep(subscription);
  // Both "old" and "mar" have started by 2026-03-05 and the later one is in force. A current price
  // is recorded by its point id, a pending one by its row id.
  EXPECT_EQ((*step.payload)["fingerprint"], JSONValue::parse(R"({"USA":"p-mar","pending USA":"apr"})"));
  run(step);
}

TEST_F(PriceCheckTest, AnyChangeOfASubscriptionFailsAndTheMessageNamesTheFirstFiveKeys) {
  std::vector<PriceRow> rows;
  // USA comes first so that the loop below, starting at index 1, leaves it alone.
  for (std::string territory : {"USA", "AUS", "BRA", "CAN", "DEU", "ESP", "FRA", "GBR"}) {
    rows.push_back(PriceRow{"r-" + territory, territory, "4.99", "2025-01-01"});
  }
  serveSubscriptionPrices("S1", rows);
  changes::ChangeItem step = plannedStep(subscription);

  std::vector<PriceRow> changed = rows;
  for (std::size_t i = 1; i < changed.size(); ++i) changed[i].id += "-new";  // seven territories on new points
  // Two future rows for one territory make a single key, "pending ITA".
  changed.push_back(PriceRow{"later", "ITA", "3.99", "2027-01-01"});
  changed.push_back(PriceRow{"later2", "ITA", "3.49", "2027-02-01"});
  serveSubscriptionPrices("S1", changed);
  // Eight keys differ: seven territories and "pending ITA". The first five in sorted order are
  // named; FRA, GBR and "pending ITA" are cut.
  EXPECT_EQ(failure(step),
            "com.acme.pro: prices changed in App Store Connect since planning (AUS, BRA, CAN, DEU, ESP); plan again");

  // A pending row alone adds a "pending " key; row order does not matter.
  rows.push_back(PriceRow{"p2", "ITA", "3.99", "2027-01-01"});
  rows.push_back(PriceRow{"p1", "ITA", "3.49", "2027-02-01"});
  serveSubscriptionPrices("S1", rows);
  changes::ChangeItem pending = plannedStep(subscription);
  // Swaps the two ITA rows; sorted, they still give "p1,p2", so the run passes.
  std::swap(rows[rows.size() - 1], rows[rows.size() - 2]);
  serveSubscriptionPrices("S1", rows);
  run(pending);
  // After the swap the last row is "p2", so the text falls from "p1,p2" to "p1": the key is on
  // both sides but its text differs.
  rows.pop_back();
  serveSubscriptionPrices("S1", rows);
  EXPECT_EQ(failure(pending),
            "com.acme.pro: prices changed in App Store Connect since planning (pending ITA); plan again");
}

TEST_F(PriceCheckTest, AnIncompletePayloadIsRefusedAndANonTextMemberCountsAsChanged) {
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}}, {});
  // Has no "state", which the item can do without: the last case below decodes it and gets as far
  // as the comparison.
  const JSONValue item = JSONValue::parse(R"({"kind":"iap","id":"I1","product_id":"com.acme.coins","name":"Coins"})");
  // In turn: not an object, no item, a day that is a number, a fingerprint that is an array, and
  // an item of an unknown kind.
  for (const JSONValue& payload : {
           JSONValue::array({}),
           JSONValue::object({{"today", "2026-03-05"}, {"fingerprint", JSONValue::object({})}}),
           JSONValue::object({{"item", item}, {"today", 20260305}, {"fingerprint", JSONValue::object({})}}),
           JSONValue::object({{"item", item}, {"today", "2026-03-05"}, {"fingerprint", JSONValue::array({})}}),
           JSONValue::object(
               {{"item", JSONValue::object({{"kind", "bundle"}, {"id", "I1"}, {"product_id", "x"}, {"name", ""}})},
                {"today", "2026-03-05"},
                {"fingerprint", JSONValue::object({})}}),
       }) {
    EXPECT_EQ(cvn::testing::caughtASCError([&] { PriceCheck::run(payload, *client, {}); }).errorDescription(),
              "price check step is incomplete")
        << payload.serialized();
  }
  // The stored USA value is a number, so it is dropped and USA stands on the read side only. The
  // extra "group" member is not looked at.
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              PriceCheck::run(JSONValue::object({{"item", item},
                                                 {"today", "2026-03-05"},
                                                 {"group", "I1"},
                                                 {"fingerprint", JSONValue::object({{"USA", 1}})}}),
                              *client, {});
            }).errorDescription(),
            "com.acme.coins: prices changed in App Store Connect since planning (USA); plan again");
}

TEST_F(PriceCheckTest, TheStepIsRegisteredUnderItsName) {
  registerSteps();
  serveIAP({PriceRow{"m-usa", "USA", "0.99", "2025-01-01"}}, {});
  changes::ChangeItem step = plannedStep(iap);
  // The name is spelled out instead of taken from stepName, so renaming the constant fails here;
  // plans already saved carry this text.
  std::optional<changes::ChangeActions::Executor> executor = changes::ChangeActions::executor("price-check");
  // Stops the test here when nothing is found, because the next line dereferences the executor.
  ASSERT_TRUE(executor);
  // Prices are unchanged, so the step succeeds and reports an empty result.
  EXPECT_EQ((*executor)(*step.payload, *client, {}, {}), changes::ChangeActions::StepResult());
}

}  // namespace
}  // namespace cvn::pricing
