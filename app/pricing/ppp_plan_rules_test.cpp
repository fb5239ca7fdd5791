/*
 * Checks the planner's texts and the review sheet's contents against exact expected values. The
 * helpers build items, changes, plans and results by hand, so no planning or price data is needed,
 * and each test then alters just the fields it is about. Calls whose text depends on a locale pass
 * one explicitly, which keeps the expectations independent of the machine's language. The first
 * group of tests covers single lines and decisions; the PPPPlanReview group runs reviewDisplay on
 * whole results.
 */
#include "app/pricing/ppp_plan_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using changes::ChangeItem;
using pricing::PricedItem;
using pricing::PriceKind;
using pricing::PPP::Change;
using pricing::PPP::ItemPlan;
using ::testing::ElementsAre;
using Fact = PlannedChange::Fact;

// Braced initializers are evaluated from left to right, so "id-" + productID reads the string
// before the next element moves it away. Reordering the members would break that.
PricedItem item(PriceKind kind, std::string productID, std::string name = "") {
  return PricedItem{kind, "id-" + productID, std::move(productID), std::move(name), std::nullopt};
}

// Prices start at 10, so the new price is 10 + percent / 10: -20% gives 8, which agrees with the
// percentage.
Change change(std::string territory, double percent, bool floored = false, std::vector<std::string> warnings = {}) {
  Change c;
  c.territory = std::move(territory);
  c.currency = "EUR";
  c.from = 10;
  c.to = 10 + percent / 10;
  c.percentChange = percent;
  c.floored = floored;
  c.warnings = std::move(warnings);
  return c;
}

// Desired points and current manual territories are both derived from the changes, so they name
// the same territories. A test that sets desired afterwards makes the two differ and gets a plan
// that must be written although it has no changes.
ItemPlan plan(PricedItem priced, std::vector<Change> changes, std::optional<std::string> error = std::nullopt) {
  ItemPlan p;
  p.item = std::move(priced);
  p.usaPrice = 4.99;
  p.changes = std::move(changes);
  for (const Change& c : p.changes) p.desired[c.territory] = "point-" + c.territory;
  p.currentManual = {};
  for (const auto& [territory, point] : p.desired) p.currentManual.push_back(territory);
  p.error = std::move(error);
  return p;
}

ChangeItem changeItem(std::string action, std::string field) {
  ChangeItem c;
  c.action = std::move(action);
  c.field = std::move(field);
  return c;
}

// Leaves the inputs, the exchange rate time and the applied flag at their defaults; tests that
// depend on them set them afterwards.
PPPResult resultOf(std::vector<ItemPlan> plans, std::vector<ChangeItem> items = {}) {
  PPPResult result;
  result.plans = std::move(plans);
  result.changeSet.id = "set-1";
  result.changeSet.items = std::move(items);
  return result;
}

// These compare doubles exactly, with no tolerance, because a plan counts as stale as soon as a
// setting differs in its last bit.
TEST(PPPPlanTexts, SliderStepsGiveTheExactPreferenceValues) {
  // 12 * 0.05 is 0.6000000000000001, which would never equal the stored 0.6.
  EXPECT_EQ(sliderValue(12), 0.6);
  EXPECT_EQ(sliderValue(5), 0.25);
  EXPECT_EQ(sliderValue(18), 0.9);
  EXPECT_EQ(sliderStep(0.6), 12);
  // The inexact product must still find step 12, so a value stored that way puts the slider in the
  // right place.
  EXPECT_EQ(sliderStep(0.6000000000000001), 12);
  EXPECT_EQ(floorPercent(0.25), 25);
  EXPECT_EQ(floorPercent(0.005), 1);  // halves away from zero
  EXPECT_EQ(floorPercent(0.0), 0);
}

TEST(PPPPlanTexts, TerritoryLabelNamesTheAlpha3Region) {
  EXPECT_EQ(territoryLabel("DEU", "en_US"), "Germany (DEU)");
  EXPECT_EQ(territoryLabel("USA", "en_US"), "United States (USA)");
  EXPECT_EQ(territoryLabel("DEU", "de"), "Deutschland (DEU)");
  // No name is found for this code, so it stands alone, without parentheses.
  EXPECT_EQ(territoryLabel("XKX", "en_US"), "XKX");
  EXPECT_EQ(territoryLabel("", "en_US"), "");
  // The lookup is keyed by alpha-3 codes, so a two-letter code is not found even though ICU could
  // name the region.
  EXPECT_EQ(territoryLabel("de", "en_US"), "de");
}

TEST(PPPPlanTexts, FxDateText) {
  struct Case {
    std::optional<std::string> updated;
    QString expected;
  };
  // Just after noon UTC is still 16 December in time zones from UTC-12 to UTC+11, so the expected
  // day rarely depends on where the test runs. The third text has another format, the fourth lacks
  // its time and the last is empty; all three come back unchanged.
  const Case cases[] = {
      {std::nullopt, "unknown"},
      {"Wed, 16 Dec 2026 12:00:01 +0000", "Dec 16, 2026"},
      {"2026-12-16T00:00:00Z", "2026-12-16T00:00:00Z"},
      {"Wed, 16 Dec 2026", "Wed, 16 Dec 2026"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fxDateText(c.updated, "en_US"), c.expected) << c.updated.value_or("(none)");
}

TEST(PPPPlanTexts, RowStatus) {
  ItemPlan freeApp = plan(item(PriceKind::app, "(app price)", "(app price)"), {},
                          "no USA base price; cannot derive PPP prices");
  freeApp.noBasePrice = true;
  // Same error and same missing base price, but a different kind: only the app counts as free,
  // while the purchase shows the error in red.
  ItemPlan sameErrorIAP = freeApp;
  sameErrorIAP.item = item(PriceKind::iap, "coins");
  ItemPlan one = plan(item(PriceKind::iap, "coins"), {change("DEU", -20)});
  ItemPlan customSetOnly = plan(item(PriceKind::iap, "coins"), {});
  // A desired point without a change: there is something to write, yet the count is 0.
  customSetOnly.desired = {{"IND", "p"}};
  ItemPlan noUSA = plan(item(PriceKind::subscription, "pro"), {change("DEU", -20), change("IND", -40)});
  // Without a US price the row drops its ", US" part instead of showing a zero.
  noUSA.usaPrice.reset();
  ItemPlan unchanged = plan(item(PriceKind::subscription, "pro"), {});

  struct Case {
    // Holds a reference, so the plans above must outlive the table of cases.
    const ItemPlan& plan;
    StyledText expected;
  };
  const Case cases[] = {
      {freeApp, {"Free, nothing to reprice", SemanticColor::secondary}},
      {sameErrorIAP, {"no USA base price; cannot derive PPP prices", SemanticColor::red}},
      {one, {"1 change, US $4.99", SemanticColor::secondary}},
      {customSetOnly, {"0 changes, US $4.99", SemanticColor::secondary}},
      {noUSA, {"2 changes", SemanticColor::secondary}},
      {unchanged, {"No changes", SemanticColor::secondary}},
  };
  for (const Case& c : cases) EXPECT_EQ(planRowStatus(c.plan, "en_US"), c.expected) << c.plan.item.productID;
  EXPECT_EQ(itemTitle(freeApp.item), "App price");
  EXPECT_EQ(itemTitle(item(PriceKind::iap, "coins", "")), "coins");
  EXPECT_EQ(itemTitle(item(PriceKind::iap, "coins", "Gold Coins")), "Gold Coins");
}

TEST(PPPPlanTexts, NotesAndBarWidth) {
  EXPECT_EQ(changeNotes(change("DEU", -20)), "");
  EXPECT_EQ(changeNotes(change("DEU", -20, true)), "at floor");
  EXPECT_EQ(changeNotes(change("DEU", -20, true, {"a: b", "c"})), "at floor; a: b; c");
  EXPECT_EQ(changeNotes(change("DEU", -20, false, {"c"})), "c");
  EXPECT_DOUBLE_EQ(changeBarWidth(0), 0);
  // 2 / 100 x 60 = 1.2; the sign is dropped, so cuts and raises of the same size get bars of the
  // same width.
  EXPECT_DOUBLE_EQ(changeBarWidth(-2), 1.2);
  EXPECT_DOUBLE_EQ(changeBarWidth(25), 15);
  // 150% would give 90, so the cap at the full track applies.
  EXPECT_DOUBLE_EQ(changeBarWidth(150), 60);
  EXPECT_DOUBLE_EQ(changeBarWidth(-100), 60);
}

TEST(PPPPlanTexts, SummaryCountLine) {
  const ChangeItem write = changeItem("request", "price schedule coins");
  const std::string noLadders = "only 0 of 174 territories returned a price ladder (AFG: not allowed)";
  ItemPlan freeApp = plan(item(PriceKind::app, "(app price)"), {}, "no USA base price; cannot derive PPP prices");
  freeApp.noBasePrice = true;
  struct Case {
    std::vector<ItemPlan> plans;
    std::vector<ChangeItem> items;
    QString expected;
  };
  // The result depends first on whether there are items to apply. Without any, only plans that
  // failed for a reason other than being free are counted, with singular and plural both covered;
  // with one, the changes of all plans are added up and failed plans go unmentioned.
  const Case cases[] = {
      {{}, {}, "Every price already matches the plan."},
      {{plan(item(PriceKind::iap, "coins"), {change("DEU", -1)})}, {}, "Every price already matches the plan."},
      // A free app has nothing to reprice; an item that could not be planned may need new prices.
      {{plan(item(PriceKind::iap, "coins"), {}), freeApp}, {}, "Every price already matches the plan."},
      {{plan(item(PriceKind::subscription, "pro"), {}, noLadders), freeApp},
       {},
       "No price changes were planned; 1 item could not be planned."},
      {{plan(item(PriceKind::subscription, "pro"), {}, noLadders), plan(item(PriceKind::iap, "coins"), {}, noLadders),
        plan(item(PriceKind::iap, "gems"), {})},
       {},
       "No price changes were planned; 2 items could not be planned."},
      {{plan(item(PriceKind::subscription, "pro"), {}, noLadders), plan(item(PriceKind::iap, "coins"), {change("DEU", -1)})},
       {write},
       "1 territory price would change."},
      {{plan(item(PriceKind::iap, "coins"), {})}, {write}, "0 territory prices would change."},
      {{plan(item(PriceKind::iap, "coins"), {change("DEU", -1)})}, {write}, "1 territory price would change."},
      {{plan(item(PriceKind::iap, "coins"), {change("DEU", -1)}), plan(item(PriceKind::app, "a"), {change("IND", 3)})},
       {write},
       "2 territory prices would change."},
  };
  for (const Case& c : cases) EXPECT_EQ(countLine(resultOf(c.plans, c.items)), c.expected);

  PPPResult result = resultOf({});
  result.fxUpdated = std::nullopt;
  // The date is read from the price table itself, so new data does not break the test. Its length
  // is passed because a string_view need not be null-terminated.
  EXPECT_EQ(dataLine(result, "en_US"), "PPP data " + QString::fromUtf8(pricing::PPPTable::asOf().data(),
                                                                         static_cast<int>(pricing::PPPTable::asOf().size())) +
                                           ", exchange rates unknown");
}

TEST(PPPPlanTexts, StalenessAndReview) {
  const PPPInputs planned{0.25, 0.6, true};
  PPPResult result = resultOf({}, {changeItem("request", "price schedule coins")});
  result.inputs = planned;
  struct Case {
    PPPInputs current;
    bool applied;
    std::optional<QString> notice;
  };
  // The second and third rows differ only in how 0.6 is computed: 12 / 20.0 equals the stored
  // value, 12 * 0.05 does not. In the last row both reasons hold, and the applied notice wins.
  const Case cases[] = {
      {planned, false, std::nullopt},
      {{0.25, sliderValue(12), true}, false, std::nullopt},
      {{0.25, 12 * 0.05, true}, false, "Settings changed; plan again."},
      {{0.3, 0.6, true}, false, "Settings changed; plan again."},
      {{0.25, 0.6, false}, false, "Settings changed; plan again."},
      {planned, true, "Applied; plan again to see today's prices."},
      {{0.3, 0.6, true}, true, "Applied; plan again to see today's prices."},
  };
  for (const Case& c : cases) {
    result.applied = c.applied;
    EXPECT_EQ(staleNotice(result, c.current), c.notice);
    // The change set has an item throughout this loop, so review depends on the notice alone; the
    // empty change set is tried after it.
    EXPECT_EQ(reviewAllowed(result, c.current), !c.notice.has_value());
  }
  result.applied = false;
  result.changeSet.items.clear();
  EXPECT_FALSE(reviewAllowed(result, planned));
}

TEST(PPPPlanReview, OneTimePurchaseCutsOnly) {
  // Each price check ends in the same product ID as its request, which shows that it is the action
  // that keeps checks out of the details.
  const PPPResult result = resultOf(
      {plan(item(PriceKind::iap, "coins", "Coins"), {change("DEU", -45.3), change("IND", -10)}),
       plan(item(PriceKind::app, "(app price)", "(app price)"), {change("BRA", -5)})},
      {changeItem("price-check", "prices unchanged since planning coins"),
       changeItem("request", "price schedule coins"),
       changeItem("price-check", "prices unchanged since planning (app price)"),
       changeItem("request", "price schedule (app price)")});
  const PlannedChange::Display display = reviewDisplay(result, "en_US");
  EXPECT_EQ(display.title, "Purchasing-power prices");
  // ElementsAre also fixes the order and the count, so this proves there is no "Raised" fact.
  // -45.3 is shown without decimals as -45%.
  EXPECT_THAT(display.facts,
              ElementsAre(Fact{"Products", "2"}, Fact{"Territory prices", "3"}, Fact{"Largest cut", "-45%"}));
  EXPECT_THAT(display.cautions, ElementsAre("App and one-time purchase prices apply to new purchases only."));
  EXPECT_THAT(display.notes, ElementsAre("In-app purchase and app price schedules are replaced as a whole; "
                                         "territories left out return to Apple's price."));

  ASSERT_EQ(display.details.size(), 2u);
  const PlannedChange::ItemDetail& coins = display.details.at("price schedule coins");
  EXPECT_EQ(coins.title, "Coins");
  EXPECT_EQ(coins.audience, "New purchases only");
  // By label: "Germany (DEU)" before "India (IND)".
  ASSERT_EQ(coins.prices.size(), 2u);
  // The new price comes from the same helper, because a literal 5.47 could differ from 10 - 4.53
  // in the last bit.
  EXPECT_EQ(coins.prices[0], (PlannedChange::PriceLine{"Germany (DEU)", "EUR", 10, change("DEU", -45.3).to, -45.3}));
  EXPECT_EQ(coins.prices[1].territory, "India (IND)");
  EXPECT_EQ(display.details.at("price schedule (app price)").title, "App price");
}

TEST(PPPPlanReview, SubscriptionCutAndRaisesWithFlaggedPrices) {
  // One cut and three raises, with three warnings spread over two changes, so the flagged count
  // must be 2. The changes are listed out of order to exercise the sorting.
  const PPPResult result = resultOf(
      {plan(item(PriceKind::subscription, "pro", ""),
            {change("SWE", -10, false, {"w"}), change("AUT", 5), change("CHE", 6, false, {"x", "y"}), change("DEU", 7)})},
      {changeItem("price-check", "prices unchanged since planning pro"),
       changeItem("request", "territory availability"), changeItem("request", "prices pro")});
  const PlannedChange::Display display = reviewDisplay(result, "en_US");
  EXPECT_THAT(display.facts, ElementsAre(Fact{"Products", "1"}, Fact{"Territory prices", "4"}, Fact{"Raised", "3"},
                                         Fact{"Largest cut", "-10%"}));
  // With subscriptions only, the caution about one-time purchases must be absent.
  EXPECT_THAT(display.cautions,
              ElementsAre("1 subscription price decrease reach existing subscribers at their next renewal, not only "
                          "new ones.",
                          "3 subscription price increases also apply to existing subscribers; Apple notifies them "
                          "before renewal."));
  ASSERT_EQ(display.notes.size(), 2u);
  EXPECT_EQ(display.notes[1], "2 territory price(s) fall outside the expected band; check them in the list first.");

  // Only the item whose field ends in " pro" gets the table; the price check none.
  ASSERT_EQ(display.details.size(), 1u);
  const PlannedChange::ItemDetail& pro = display.details.at("prices pro");
  EXPECT_EQ(pro.title, "pro");
  EXPECT_EQ(pro.audience, "Existing and new subscribers");
  std::vector<std::string> labels;
  for (const auto& line : pro.prices) labels.push_back(line.territory);
  // Sorted by code, Switzerland (CHE) would come second; sorted by label it comes last, after
  // Sweden.
  EXPECT_THAT(labels, ElementsAre("Austria (AUT)", "Germany (DEU)", "Sweden (SWE)", "Switzerland (CHE)"));
}

TEST(PPPPlanReview, CustomSetOnly) {
  ItemPlan coins = plan(item(PriceKind::iap, "coins"), {});
  coins.desired = {{"IND", "p"}};
  const PlannedChange::Display display = reviewDisplay(
      resultOf({coins}, {changeItem("price-check", "prices unchanged since planning coins"),
                         changeItem("request", "price schedule coins")}),
      "en_US");
  // The product counts because it must be written, even though none of its prices changes; with no
  // change there is no largest cut either.
  EXPECT_THAT(display.facts, ElementsAre(Fact{"Products", "1"}, Fact{"Territory prices", "0"}));
  // The one-time purchase caution depends on an actual change, so a purchase that is merely
  // rewritten does not raise it.
  EXPECT_TRUE(display.cautions.empty());
  // The item still has an entry, only with an empty price list; at() would throw if the entry were
  // missing.
  EXPECT_EQ(display.details.at("price schedule coins").prices.size(), 0u);
}

}  // namespace
}  // namespace cvn::app
