/*
 * Plans price changes against scripted API answers and compares the changes, warnings and change
 * items that result; nothing is applied. A test first serves price rows, equalizations and
 * ladders, then plans through the fixture's helpers, because an answer has to be in place before
 * the planner asks for it. Items are flattened to text lines so that a whole plan can be compared
 * at once, and single request bodies are opened where a date or a point ID matters. The match
 * tests share one set of prices in which each territory shows a different rule. The last tests
 * check notes and change sets on plain values, without a client.
 */
#include "core/pricing/subscription_pricing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>

#include "core/api/encoding.h"
#include "core/platform/files.h"
#include "core/pricing/price_check.h"
#include "core/pricing/testing/price_world.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PriceRow;
using testing::PriceWorld;
using TC = SubscriptionPricing::TerritoryChange;

// One line per item: the step, or the request's method, path, group, territory and values.
std::vector<std::string> itemLines(const std::vector<ChangeItem>& items) {
  std::vector<std::string> result;
  for (const ChangeItem& item : items) {
    // Only request items are decoded as a ChangeRequest. A step is shown by its action and field,
    // as in "price-check prices unchanged since planning com.acme.pro".
    if (item.action != ChangeItem::requestAction) {
      result.push_back(item.action + " " + item.field);
      continue;
    }
    const ChangeRequest request = item.payload->decode<ChangeRequest>();
    // A full line reads "POST /v1/subscriptionPrices [S1 AUS] AUS 15.0 -> 10.0". Missing values
    // print as "-", and a missing group leaves out the brackets, so a first price without group
    // reads "POST /v1/subscriptionPrices GBR - -> 8.0".
    result.push_back(request.method + " " + request.path + (request.group ? " [" + *request.group + "]" : "") + " " +
                     item.locale.value_or("-") + " " + item.oldValue.value_or("-") + " -> " +
                     item.newValue.value_or("-"));
  }
  return result;
}

// For request items that have a body; both the payload and the body are dereferenced without a
// check, so a step such as the price check must not be passed. The result is a copy, as the
// decoded request is gone when the function returns.
JSONValue bodyOf(const ChangeItem& item) { return *item.payload->decode<ChangeRequest>().body; }

// The value at `keys` below `value` (members of objects); absent: a test failure and null.
JSONValue member(const JSONValue& value, std::initializer_list<std::string_view> keys) {
  // Walks down by pointer so that no level is copied on the way; only the member that is found is
  // copied for the caller.
  const JSONValue* at = &value;
  for (std::string_view key : keys) {
    at = at->find(key);
    if (at == nullptr) {
      // The failure is recorded without ending the test, and null is returned so that the caller
      // can go on. Since a missing member also fails, an expected JSONValue() really means
      // "present and null", which is how the tests tell a null start date from an absent one.
      ADD_FAILURE() << "no member " << key;
      return JSONValue();
    }
  }
  return *at;
}

// A subscription "S1" (com.acme.pro) of an app, read on 2023-11-14 (the clock's UTC day).
class SubscriptionPricingTest : public testing::PricingTest {
 protected:
  // Has to name the UTC day of the fixture's clock. It serves as the start date of a row that
  // begins today, the border between prices in force and pending ones.
  static constexpr std::string_view kToday = "2023-11-14";
  // The equalizations are served under this point's ID. A test that goes as far as reading them
  // must therefore give its US row tier 5, or the planner asks for a path without an answer.
  const std::string usPoint = PriceWorld::pointID("S1", "USA", 5);

  // The purchase I1 shares its product ID with the subscription S1, so a lookup by ID alone would
  // be ambiguous. S0 stands first to show list order. Only the state of S1 varies, because the
  // start date of a plan depends on it.
  std::vector<PricedItem> items(std::optional<std::string> state = "APPROVED") const {
    return {{PriceKind::subscription, "S0", "com.acme.basic", "Basic", "APPROVED"},
            {PriceKind::subscription, "S1", "com.acme.pro", "Pro", std::move(state)},
            {PriceKind::iap, "I1", "com.acme.pro", "Coins", "APPROVED"},
            {PriceKind::app, "1001", "(app price)", "(app price)", std::nullopt}};
  }
  // A row in force from long ago, on its own point of S1.
  PriceRow row(const std::string& id, const std::string& territory, const std::string& price, int tier = 1) const {
    // The start in 2020 puts the row in force on the test's day; callers change `start` or
    // `preserved` for the other kinds. The tier only tells one point ID from another, the price is
    // given separately.
    PriceRow made{id, territory, price, "2020-01-01"};
    made.pointID = PriceWorld::pointID("S1", territory, tier);
    return made;
  }
  void serveEqualizations(const std::vector<std::pair<std::string, std::string>>& points) {
    std::vector<JSONValue> resources;
    for (const auto& [territory, price] : points) {
      // The "eq-" IDs differ from the IDs on the ladders, so a request body reveals whether a
      // price came from the equalization or from a ladder point.
      resources.push_back(testing::pricePoint("subscriptionPricePoints", "eq-" + territory, price, territory));
    }
    on(client::Endpoint("/v1/subscriptionPricePoints/" + usPoint + "/equalizations",
                        {{"include", "territory"}, {"limit", "200"}}),
       testing::listPage(resources));
  }
  // A ladder of points cached for another subscription, as ladders are shared by kind.
  void cacheLadder(const std::string& territory, const std::vector<double>& prices) {
    std::vector<LadderPoint> points;
    for (std::size_t i = 0; i < prices.size(); ++i) {
      // The points carry the ID of another subscription on purpose: a planner that uses a cached
      // ladder has to turn the point into one of S1 before writing it. The tier is the index in
      // `prices`.
      points.push_back({PriceWorld::pointID("OTHER", territory, static_cast<int>(i)), prices[i]});
    }
    // Takes what is cached already and adds this territory, so several calls build up one set of
    // ladders. A second call for a territory replaces its ladder. The time stamp is the test's own
    // time, so the ladder is not out of date when the planner looks.
    auto cached = ladders.cachedLadders(PriceKind::subscription, clock.now());
    cached.insert_or_assign(territory, PriceLadders::cached(std::move(points), clock.now()));
    ladders.store(PriceKind::subscription, cached);
  }
  // The answer of a fresh read of S1's ladder in `territory`.
  void serveLadder(const std::string& territory, const std::vector<double>& prices) {
    std::vector<JSONValue> points;
    for (std::size_t i = 0; i < prices.size(); ++i) {
      // Here the IDs belong to S1, as the API would answer for that subscription, and the price is
      // text as in the other price points. The points go out in the order of `prices`.
      points.push_back(testing::pricePoint("subscriptionPricePoints",
                                           PriceWorld::pointID("S1", territory, static_cast<int>(i)),
                                           platform::formatDouble(prices[i]), territory));
    }
    // The filter restricts the answer to one territory, so each ladder that a plan has to read
    // needs its own call of this helper.
    on(client::Endpoint("/v1/subscriptions/S1/pricePoints", {{"filter[territory]", territory}, {"limit", "200"}}),
       testing::listPage(points));
  }

  SubscriptionPricing::Plan equalize(std::optional<std::string> state = "APPROVED") {
    return SubscriptionPricing::planEqualizeUnpriced("com.acme.pro", items(std::move(state)), *client, clock.now(), {});
  }
  // Uses the fixture's ladders, so whatever cacheLadder stored before the call is what the planner
  // finds first; a territory without a usable ladder leads to a request.
  SubscriptionPricing::Plan matchUS(bool allowIncrease, std::optional<std::string> state = "APPROVED") {
    return SubscriptionPricing::planMatchUS("com.acme.pro", items(std::move(state)), ladders, allowIncrease, *client,
                                            clock.now(), {});
  }

  // Declared before the ladders, which take their path from it while they are initialized.
  cvn::testing::TemporaryFolder folder;
  PriceLadders ladders{folder.path() / "ladders"};
};

// Checks the refusals of the lookup and of both planners, and that a planner without a usable US
// price stops after its first request.
TEST_F(SubscriptionPricingTest, RefusalsComeBeforeAnyFurtherRead) {
  const std::vector<PricedItem> list = items();
  EXPECT_EQ(cvn::testing::caughtASCError([&] { SubscriptionPricing::subscription("com.acme.coins", list); })
                .errorDescription(),
            "No subscription with product ID com.acme.coins");
  // Comparing addresses shows that the lookup returns a reference into the list and not a copy;
  // the list must therefore outlive the result.
  EXPECT_EQ(&SubscriptionPricing::subscription("com.acme.pro", list), &list[1]);  // not the purchase of that ID

  // Only a preserved and a future-dated US price, and a US price without point: no US price in force.
  PriceRow noPoint = row("r3", "USA", "9.99");
  // An empty point ID makes the US price unusable although it is in force: equalizations are read
  // from a price point, so an amount alone is not enough.
  noPoint.pointID = "";
  PriceRow preserved = row("r1", "USA", "9.99");
  preserved.preserved = true;
  PriceRow future = row("r2", "USA", "9.99");
  future.start = "2023-12-01";
  // The two cases are served separately so that each reason has to lead to the refusal by itself.
  for (const std::vector<PriceRow>& rows : {std::vector<PriceRow>{preserved, future}, std::vector<PriceRow>{noPoint}}) {
    serveSubscriptionPrices("S1", rows);
    // The log of sent lines grows over the loop and the planners' calls. Its length is remembered
    // so that each round looks at its own requests only.
    const auto before = static_cast<std::ptrdiff_t>(lines().size());
    EXPECT_EQ(cvn::testing::caughtASCError([&] { equalize(); }).errorDescription(),
              "No USA price set yet; set a base price first");
    EXPECT_EQ(cvn::testing::caughtASCError([&] { matchUS(false); }).errorDescription(),
              "USA price not set; set a base price first");
    std::vector<std::string> sent = lines();
    sent.erase(sent.begin(), sent.begin() + before);
    // One read of the price rows for each of the two planners and nothing else: neither
    // equalizations nor ladders are requested once the US price is missing.
    EXPECT_THAT(sent, ElementsAre(testing::getLine(testing::subscriptionPricesEndpoint("S1")),
                                  testing::getLine(testing::subscriptionPricesEndpoint("S1"))));
  }
}

// Gives Australia a preserved row, Brazil a future one and Canada one in force; each of these
// alone is enough to keep a territory out of the plan. Germany and France have none and are
// filled.
TEST_F(SubscriptionPricingTest, EqualizeFillsOnlyTerritoriesWithoutAnyPriceRow) {
  PriceRow preserved = row("r2", "AUS", "14.99");
  preserved.preserved = true;
  PriceRow future = row("r3", "BRA", "49.9");
  future.start = "2024-01-01";
  serveSubscriptionPrices("S1", {row("r1", "USA", "9.99", 5), preserved, future, row("r4", "CAN", "12.99")});
  // Served with France before Germany, while the changes are expected by territory code, so the
  // order of the answer cannot pass for sorting.
  serveEqualizations({{"USA", "9.99"}, {"FRA", "10.99"}, {"AUS", "14.99"}, {"BRA", "49.9"}, {"CAN", "12.99"},
                      {"DEU", "11"}});

  const SubscriptionPricing::Plan plan = equalize();
  EXPECT_EQ(plan.subscription.id, "S1");
  EXPECT_THAT(plan.changes, ElementsAre(TC{"DEU", std::nullopt, 11}, TC{"FRA", std::nullopt, 10.99}));
  EXPECT_EQ(plan.startDate, "2023-11-15");  // tomorrow
  EXPECT_THAT(plan.warnings, IsEmpty());
  // No price check; independent POSTs without group.
  EXPECT_THAT(itemLines(plan.items), ElementsAre("POST /v1/subscriptionPrices DEU - -> 11.0",
                                             "POST /v1/subscriptionPrices FRA - -> 10.99"));
  EXPECT_EQ(member(bodyOf(plan.items[0]), {"data", "attributes", "startDate"}), JSONValue("2023-11-15"));
  EXPECT_EQ(member(bodyOf(plan.items[0]), {"data", "relationships", "subscriptionPricePoint", "data", "id"}),
            JSONValue("eq-DEU"));
  // A territory that had no price leaves out "from" altogether instead of writing null or 0, which
  // could be read as a former price of zero.
  EXPECT_EQ(api::encode(plan.changes[0]).compact(), R"({"territory":"DEU","to":11})");
}

TEST_F(SubscriptionPricingTest, EqualizeStartsTomorrowOnlyWhenApprovedOrOnSale) {
  serveSubscriptionPrices("S1", {row("r1", "USA", "9.99", 5)});
  serveEqualizations({{"FRA", "10.99"}});
  // Live states start tomorrow, all others at once. The lower-case "approved" shows that the state
  // is compared exactly, and the missing state that an unknown one counts as not live.
  const std::vector<std::pair<std::optional<std::string>, JSONValue>> cases = {
      {"APPROVED", JSONValue("2023-11-15")},
      {"READY_FOR_SALE", JSONValue("2023-11-15")},
      {"MISSING_METADATA", JSONValue()},
      {"approved", JSONValue()},
      {std::nullopt, JSONValue()}};
  for (const auto& [state, start] : cases) {
    const SubscriptionPricing::Plan plan = equalize(state);
    ASSERT_EQ(plan.items.size(), 1u);
    // Prices that apply at once are sent with a null start date, and the plan's own startDate must
    // agree: it is present exactly when the body holds a date.
    EXPECT_EQ(member(bodyOf(plan.items[0]), {"data", "attributes", "startDate"}), start) << state.value_or("(none)");
    EXPECT_EQ(plan.startDate.has_value(), start.isString());
  }

  // Replaces the equalizations served above. An empty answer gives a plan with a warning, not an
  // error, so the user learns why nothing changes.
  serveEqualizations({});
  const SubscriptionPricing::Plan empty = equalize();
  EXPECT_THAT(empty.items, IsEmpty());
  EXPECT_THAT(empty.warnings, ElementsAre("no equalized price points returned"));
}

// The US price is 10. Each territory shows one rule of matching.
class MatchUSTest : public SubscriptionPricingTest {
 protected:
  void SetUp() override {
    // The two pending rows differ in one respect: Australia will be changed and Germany will not.
    // A plan may therefore clear r9 but has to keep r10.
    PriceRow pending = row("r9", "AUS", "12", 3);
    pending.start = "2023-12-01";
    PriceRow otherPending = row("r10", "DEU", "13", 3);
    otherPending.start = "2023-12-01";
    serveSubscriptionPrices("S1", {row("r1", "USA", "10", 5), row("r2", "AUS", "15"), row("r3", "BRA", "24"),
                                   row("r4", "CAN", "13"), row("r5", "DEU", "11.0009"), row("r6", "FRA", "9"),
                                   row("r7", "JPN", "1600"), row("r8", "NZL", "12"), pending, otherPending});
    // Britain and Italy appear here but have no price row. They show what happens to unpriced
    // territories, once with a complete ladder and once without.
    serveEqualizations({{"USA", "10"}, {"AUS", "15"}, {"BRA", "21"}, {"CAN", "12"}, {"DEU", "11"}, {"FRA", "11"},
                        {"GBR", "8"}, {"ITA", "11"}, {"JPN", "1500"}, {"NZL", "12"}});
    cacheLadder("AUS", {10, 15});     // 10 lies in [7.5, 15): matched to the US number
    cacheLadder("BRA", {10, 21});     // 10 is below half of 21: the equalized price
    cacheLadder("CAN", {12});         // P = E: the equalized point
    cacheLadder("DEU", {11});         // within 0.001 of the price now: unchanged
    cacheLadder("FRA", {11});         // an increase from 9
    cacheLadder("GBR", {8});          // no price yet: always changed
    cacheLadder("ITA", {5});          // lacks 11, also when read again
    // The fresh ladder offers 10.99, which is close to the equalized 11 but does not count as it,
    // so Italy stays unchanged even after the second read.
    serveLadder("ITA", {5, 10.99});
    cacheLadder("JPN", {1400});       // lacks 1500; the fresh ladder has it
    // Japan's cached ladder misses 1500, which forces the second read; its answer then supplies
    // the target and no warning is left.
    serveLadder("JPN", {1500});
    cacheLadder("NZL", {9.5, 10.5, 12});  // 9.5 and 10.5 lie equally near 10: the earlier
  }
};

TEST_F(MatchUSTest, ApprovedSubscriptionPatchesFromTheDayAfterTomorrowAfterItsPriceCheck) {
  const SubscriptionPricing::Plan plan = matchUS(false);
  // France is missing because 9 to 11 would be an increase, Germany because 11.0009 is only 0.0009
  // away from 11, Italy because of its ladder. New Zealand goes to 9.5: the range is [6, 12), and
  // both 9.5 and 10.5 are 0.5 away from 10.
  EXPECT_THAT(plan.changes, ElementsAre(TC{"AUS", 15, 10}, TC{"BRA", 24, 21}, TC{"CAN", 13, 12},
                                        TC{"GBR", std::nullopt, 8}, TC{"JPN", 1600, 1500}, TC{"NZL", 12, 9.5}));
  EXPECT_EQ(plan.startDate, "2023-11-16");
  // The second warning counts the one territory held back for being an increase, France. Britain
  // is not counted, as a first price is no increase.
  EXPECT_THAT(plan.warnings,
              ElementsAre("ITA ladder still incomplete; price left unchanged",
                          "1 territories sit below the matched price (e.g. after ppp-prices) and were left alone; "
                          "--allow-increase raises them"));
  // The check is not grouped; only the written territories' pending rows are cleared.
  EXPECT_THAT(itemLines(plan.items),
              ElementsAre("price-check prices unchanged since planning com.acme.pro",
                          "DELETE /v1/subscriptions/S1/relationships/prices - 1 pending -> -",
                          "PATCH /v1/subscriptions/S1 - - -> 6 territories from 2023-11-16"));
  EXPECT_EQ(plan.items[0].payload->find("group"), nullptr);
  // Only r9 is removed. Germany's r10 stays because the plan writes nothing for Germany.
  EXPECT_EQ(bodyOf(plan.items[1]), JSONValue::parse(R"({"data":[{"type":"subscriptionPrices","id":"r9"}]})"));
  // The new prices travel as included resources of the one PATCH, in the order of the plan's
  // changes, so index 0 is Australia and index 5 New Zealand.
  const JSONValue included = member(bodyOf(plan.items[2]), {"included"});
  auto point = [&](std::size_t n) {
    return member(included.ifArray()->at(n), {"relationships", "subscriptionPricePoint", "data", "id"});
  };
  EXPECT_EQ(point(0), JSONValue(PriceWorld::pointID("S1", "AUS", 0)));  // the ladder's point, made S1's
  // Where the target is the equalized price, the point of the equalization itself is used, so the
  // ID from that answer appears unchanged.
  EXPECT_EQ(point(1), JSONValue("eq-BRA"));
  EXPECT_EQ(point(2), JSONValue("eq-CAN"));
  EXPECT_EQ(point(3), JSONValue("eq-GBR"));
  EXPECT_EQ(point(4), JSONValue("eq-JPN"));
  EXPECT_EQ(point(5), JSONValue(PriceWorld::pointID("S1", "NZL", 0)));
}

TEST_F(MatchUSTest, OtherStatesReplaceEachRowInForceAtOnceAndIncreasesNeedPermission) {
  const SubscriptionPricing::Plan plan = matchUS(true, "MISSING_METADATA");
  EXPECT_EQ(plan.startDate, std::nullopt);
  // With increases allowed nothing is held back, so the note about lower prices disappears and
  // France is among the changes. The gap in Italy's ladder does not depend on that permission.
  EXPECT_THAT(plan.warnings, ElementsAre("ITA ladder still incomplete; price left unchanged"));
  // Each priced territory becomes a DELETE of its row in force followed by a POST, tied together
  // by a group such as "S1 AUS". Britain has no row to replace, so its POST stands alone without a
  // group. The pending rows r9 and r10 are not touched here.
  EXPECT_THAT(itemLines(plan.items),
              ElementsAre("price-check prices unchanged since planning com.acme.pro",
                          "DELETE /v1/subscriptionPrices/r2 [S1 AUS] AUS 15.0 -> -",
                          "POST /v1/subscriptionPrices [S1 AUS] AUS 15.0 -> 10.0",
                          "DELETE /v1/subscriptionPrices/r3 [S1 BRA] BRA 24.0 -> -",
                          "POST /v1/subscriptionPrices [S1 BRA] BRA 24.0 -> 21.0",
                          "DELETE /v1/subscriptionPrices/r4 [S1 CAN] CAN 13.0 -> -",
                          "POST /v1/subscriptionPrices [S1 CAN] CAN 13.0 -> 12.0",
                          "DELETE /v1/subscriptionPrices/r6 [S1 FRA] FRA 9.0 -> -",
                          "POST /v1/subscriptionPrices [S1 FRA] FRA 9.0 -> 11.0",
                          "POST /v1/subscriptionPrices GBR - -> 8.0",
                          "DELETE /v1/subscriptionPrices/r7 [S1 JPN] JPN 1600.0 -> -",
                          "POST /v1/subscriptionPrices [S1 JPN] JPN 1600.0 -> 1500.0",
                          "DELETE /v1/subscriptionPrices/r8 [S1 NZL] NZL 12.0 -> -",
                          "POST /v1/subscriptionPrices [S1 NZL] NZL 12.0 -> 9.5"));
  EXPECT_EQ(member(bodyOf(plan.items[2]), {"data", "attributes", "startDate"}), JSONValue());
}

// A ladder that cannot be read says why in its warning; one answered without points has no reason.
TEST_F(SubscriptionPricingTest, MatchUSWarnsWithWhyALadderCouldNotBeRead) {
  // No ladder is cached in this test, so the planner has to request both. Each territory would get
  // a lower price if its ladder could be read, which makes the missing changes below meaningful.
  serveSubscriptionPrices("S1", {row("r1", "USA", "10", 5), row("r2", "CAN", "13"), row("r3", "DEU", "12")});
  serveEqualizations({{"CAN", "12"}, {"DEU", "11"}});
  auto points = [](const std::string& territory) {
    return testing::getLine(
        client::Endpoint("/v1/subscriptions/S1/pricePoints", {{"filter[territory]", territory}, {"limit", "200"}}));
  };
  on(points("CAN"), cvn::testing::ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR",
                                                           "The API key in use does not allow this request"));
  on(points("DEU"), cvn::testing::ScriptedAnswer::status(200, R"({"data":[]})"));
  const SubscriptionPricing::Plan plan = matchUS(false);
  // The refused request adds the API's message in brackets. The empty but successful answer has no
  // message to add, so its warning ends after the common text. One failed ladder does not stop the
  // plan for the other territory.
  EXPECT_THAT(plan.warnings,
              ElementsAre("CAN ladder still incomplete; price left unchanged (The API key in use does not allow "
                          "this request)",
                          "DEU ladder still incomplete; price left unchanged"));
  EXPECT_THAT(plan.changes, IsEmpty());
}

TEST_F(SubscriptionPricingTest, MatchUSWithNothingToChangeHasNoItemsNotEvenTheCheck) {
  // Canada already stands at its equalized 12, and the only ladder point is 12 as well. That is
  // not below the equalization, so the target is 12 and the difference is zero.
  serveSubscriptionPrices("S1", {row("r1", "USA", "10", 5), row("r2", "CAN", "12")});
  serveEqualizations({{"CAN", "12"}});
  cacheLadder("CAN", {12});
  const SubscriptionPricing::Plan plan = matchUS(false);
  EXPECT_THAT(plan.changes, IsEmpty());
  // A price check without a following write would leave the user a plan that does nothing, so the
  // check appears only together with changes.
  EXPECT_THAT(plan.items, IsEmpty());
  EXPECT_THAT(plan.warnings, IsEmpty());
}

// Four rows of S1 mark the limits: one starting today and one without a start are not pending, one
// starting tomorrow and one next year are. Being preserved makes no difference to the count.
TEST_F(SubscriptionPricingTest, PendingRowsCountRowsStartingAfterTodayPreservedOnesToo) {
  PriceRow today = row("a1", "FRA", "9");
  today.start = std::string(kToday);
  PriceRow noStart = row("a2", "DEU", "9");
  noStart.start.reset();
  PriceRow preserved = row("a3", "ITA", "9");
  preserved.start = "2023-11-15";
  preserved.preserved = true;
  PriceRow later = row("a4", "FRA", "8");
  later.start = "2024-02-01";
  serveSubscriptionPrices("S1", {today, later, noStart, preserved});
  serveSubscriptionPrices("S0", {row("b1", "USA", "4.99")});

  const SubscriptionPricing::Pending pending = SubscriptionPricing::pendingRows(items(), *client, clock.now(), {});
  // Two rows for four items: the purchase and the app's own price are skipped, and S0 comes first
  // as in the list.
  ASSERT_EQ(pending.rows.size(), 2u);
  EXPECT_EQ(api::encode(pending.rows[0]).compact(), R"({"product_id":"com.acme.basic","pending":0})");
  EXPECT_EQ(api::encode(pending.rows[1]).compact(), R"({"product_id":"com.acme.pro","pending":2})");
  EXPECT_EQ(api::decode<SubscriptionPricing::PendingRow>(R"({"product_id":"monthly_pro","pending":2})"),
            (SubscriptionPricing::PendingRow{"monthly_pro", 2}));
  // S0 has no pending rows and gets no item. For S1 a single DELETE on the relationship removes
  // both rows.
  ASSERT_THAT(itemLines(pending.items),
              ElementsAre("DELETE /v1/subscriptions/S1/relationships/prices - 2 pending -> -"));
  // Marked independent because clearing one subscription does not depend on the success of
  // another.
  EXPECT_EQ(pending.items[0].payload->decode<ChangeRequest>().independent, true);
  EXPECT_EQ(bodyOf(pending.items[0]), JSONValue::parse(R"({"data":[{"type":"subscriptionPrices","id":"a4"},
      {"type":"subscriptionPrices","id":"a3"}]})"));
}

TEST(SubscriptionToolNotes, SummaryLineCountsTerritoriesAndNamesTheStart) {
  struct Case {
    std::size_t changes;
    std::optional<std::string> start;
    std::string line;
  };
  // Zero takes the plural, only exactly one the singular, and the start date is added when there
  // is one. The cases with and without a date show that the two parts vary independently.
  const Case cases[] = {
      {0, std::nullopt, "0 territories change."},
      {1, std::nullopt, "1 territory change."},
      {2, std::nullopt, "2 territories change."},
      {1, "2026-12-18", "1 territory change, effective 2026-12-18."},
      {175, "2026-12-18", "175 territories change, effective 2026-12-18."},
  };
  for (const Case& c : cases) EXPECT_EQ(SubscriptionPricing::summaryLine(c.changes, c.start), c.line);
}

TEST(SubscriptionToolNotes, NotesPutWarningsBeforeTheSummary) {
  SubscriptionPricing::Plan plan;
  // One change with a former price and one without: the summary counts both alike, which gives "2
  // territories".
  plan.changes = {{"DEU", 5.99, 4.99}, {"FRA", std::nullopt, 4.99}};
  plan.warnings = {"3 territories sit below the matched price", "JPN ladder still incomplete; price left unchanged"};
  plan.startDate = "2026-12-18";
  EXPECT_THAT(SubscriptionPricing::planNotes(plan),
              ElementsAre("3 territories sit below the matched price", "JPN ladder still incomplete; price left unchanged",
                          "2 territories change, effective 2026-12-18."));
}

TEST(SubscriptionToolNotes, RemovalNoteCountsRowsAndOnlySubscriptionsWithPendingRows) {
  SubscriptionPricing::Pending pending;
  EXPECT_EQ(SubscriptionPricing::pendingNote(pending), "0 scheduled price row(s) across 0 subscription(s).");
  // The first number is the sum of all pending counts, 3 + 0 + 2 = 5. The second is taken from the
  // number of items, not from the rows above zero, so the items have to be sized by hand to match.
  pending.rows = {{"monthly", 3}, {"yearly", 0}, {"weekly", 2}};
  pending.items.resize(2);
  EXPECT_EQ(SubscriptionPricing::pendingNote(pending), "5 scheduled price row(s) across 2 subscription(s).");
}

// A tool that found nothing to do still returns a complete change set, so its caller can treat
// both cases alike.
TEST(SubscriptionToolChangeSet, HasNoPlatformAndMayBeEmpty) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const changes::ChangeSet set = SubscriptionPricing::toolChangeSet("ppp-clear-subs", "KEY1", "6741000102", {}, now);
  EXPECT_EQ(set.command, "ppp-clear-subs");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "6741000102");
  EXPECT_EQ(set.platform, "");
  EXPECT_TRUE(set.items.empty());
  // Lower-casing a copy and comparing it with the ID proves that the ID has no capital letters,
  // without assuming anything else about its form.
  std::string lower = set.id;
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF, and a plain char may be negative.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(set.id, lower);
  // The same arguments, including the time, still give another ID, so the ID is not derived from
  // the contents and two runs within one second stay distinct.
  EXPECT_NE(set.id, SubscriptionPricing::toolChangeSet("ppp-clear-subs", "KEY1", "6741000102", {}, now).id);
}

}  // namespace
}  // namespace cvn::pricing
