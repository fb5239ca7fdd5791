/*
 * Feeds hand-made plans and price states to PPP::changeItems and compares the items it returns,
 * down to the JSON of the request; no client or transport is involved. The fixture supplies an
 * in-app purchase with BRA and CHE as manual territories, and each test changes the copies it
 * gets. The cases cover a schedule for an in-app purchase and for the app, the price writes of a
 * subscription, plans that need no write, and refusals. A fixed clock makes the dates in the check
 * and in the subscription's start predictable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/pricing/ppp.h"
#include "testing/caught_asc_error.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// 2027-01-15T06:00:00Z
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'799'992'800)};

// The prices 2 and 1 are fillers: the writes take just the territory and the point id from a
// change.
PPP::Change change(std::string territory, std::string point) {
  PPP::Change made;
  made.territory = std::move(territory);
  made.pricePointID = std::move(point);
  made.from = 2;
  made.to = 1;
  return made;
}

// Reads the raw payload instead of decoding it, so it works for the price check as well as for
// requests. A missing payload, a missing group or one that is not a string gives nullopt.
std::optional<std::string> groupOf(const ChangeItem& item) {
  const JSONValue* group = item.payload ? item.payload->find("group") : nullptr;
  return group != nullptr && group->isString() ? std::optional(*group->ifString()) : std::nullopt;
}

// For items whose payload is a ChangeRequest; the payload is dereferenced unchecked, so a test
// asserts the number of items before it calls this.
ChangeRequest requestOf(const ChangeItem& item) { return item.payload->decode<ChangeRequest>(); }

class PPPScheduleTest : public ::testing::Test {
 protected:
  // Has no changes and empty territory sets, so it asks for no write until a test fills them in.
  PPP::ItemPlan iapPlan() {
    PPP::ItemPlan plan;
    plan.item = PricedItem{PriceKind::iap, "I1", "com.acme.coins", "Coins", "APPROVED"};
    plan.usaPrice = 4.99;
    return plan;
  }
  // The manual set holds BRA and CHE but not USA, whose point is kept apart in usaPointID. No
  // scheduled price changes are pending.
  PriceState iapState() {
    PriceState state;
    state.current = {{"USA", {4.99, "pp-usa", "r-usa", "USD"}},
                     {"BRA", {9.9, "pp-bra", "r-bra", "BRL"}},
                     {"CHE", {5, "pp-che", "r-che", "CHF"}}};
    state.manualTerritories = {"BRA", "CHE"};
    state.usaPointID = "pp-usa";
    return state;
  }
};

TEST_F(PPPScheduleTest, ATerritoryLeftOutOfDesiredGoesBackToApplesPriceWithoutAnyPriceChange) {
  PPP::ItemPlan plan = iapPlan();
  plan.desired = {{"BRA", "pp-bra"}};  // CHE went to skipped_rich
  plan.skippedRich = {"CHE"};
  plan.currentManual = {"BRA", "CHE"};
  PriceState state = iapState();
  // The summary counts entries, not territories: two for BRA and one for CHE make 3.
  state.upcomingManual = {"BRA a from 2027-02-01", "BRA b from 2027-03-01", "CHE c from 2027-02-01"};
  ASSERT_TRUE(plan.needsWrite());

  std::vector<ChangeItem> items = PPP::changeItems(plan, state, "APP1", kNow);
  ASSERT_THAT(items, SizeIs(2));
  EXPECT_EQ(items[0].action, "price-check");
  // The day comes from kNow in UTC, as the check is built with the same clock as the writes.
  EXPECT_EQ((*items[0].payload)["today"], JSONValue("2027-01-15"));
  EXPECT_EQ(items[1].action, "request");
  EXPECT_EQ(items[1].resourceType, "inAppPurchasePriceSchedules");
  EXPECT_EQ(items[1].resourceID, "I1");
  EXPECT_EQ(items[1].field, "price schedule com.acme.coins");
  EXPECT_EQ(items[1].oldValue, std::nullopt);
  EXPECT_EQ(items[1].newValue,
            "USA + 1 custom territories; back to Apple's price: CHE; removes 3 scheduled price change(s)");
  for (const ChangeItem& item : items) EXPECT_EQ(groupOf(item), "I1") << item.action;

  // BRA's price stays as it is, yet its point is in the body, because a new schedule restates the
  // whole custom set. CHE goes back to Apple's price just by being absent. The group is part of
  // the decoded request too.
  EXPECT_EQ(requestOf(items[1]), (ChangeRequest{.method = "POST",
                                                .path = "/v1/inAppPurchasePriceSchedules",
                                                .body = JSONValue::parse(R"({
      "data":{"type":"inAppPurchasePriceSchedules","relationships":{
        "baseTerritory":{"data":{"type":"territories","id":"USA"}},
        "manualPrices":{"data":[{"type":"inAppPurchasePrices","id":"${localPrice_0}"},
                                {"type":"inAppPurchasePrices","id":"${localPrice_1}"}]},
        "inAppPurchase":{"data":{"type":"inAppPurchases","id":"I1"}}}},
      "included":[
        {"type":"inAppPurchasePrices","id":"${localPrice_0}","attributes":{"startDate":null,"endDate":null},
         "relationships":{"inAppPurchasePricePoint":{"data":{"id":"pp-usa","type":"inAppPurchasePricePoints"}},
                          "inAppPurchaseV2":{"data":{"id":"I1","type":"inAppPurchases"}}}},
        {"type":"inAppPurchasePrices","id":"${localPrice_1}","attributes":{"startDate":null,"endDate":null},
         "relationships":{"inAppPurchasePricePoint":{"data":{"id":"pp-bra","type":"inAppPurchasePricePoints"}},
                          "inAppPurchaseV2":{"data":{"id":"I1","type":"inAppPurchases"}}}}]})"),
                                                .group = "I1"}));
}

TEST_F(PPPScheduleTest, NothingToWriteGivesNoItems) {
  // The keys of `desired` equal currentManual, so the custom set does not change either.
  PPP::ItemPlan kept = iapPlan();  // every custom territory kept on its point, no price changes
  kept.desired = {{"BRA", "pp-bra"}, {"CHE", "pp-che"}};
  kept.currentManual = {"BRA", "CHE"};
  EXPECT_THAT(PPP::changeItems(kept, iapState(), "APP1", kNow), IsEmpty());

  PPP::ItemPlan failed = iapPlan();
  failed.changes = {change("BRA", "pp-bra2")};
  failed.desired = {{"BRA", "pp-bra2"}};
  // The error outweighs the change and the desired point above it: a failed plan writes nothing.
  failed.error = "no USA base price; cannot derive PPP prices";
  EXPECT_THAT(PPP::changeItems(failed, iapState(), "APP1", kNow), IsEmpty());

  PPP::ItemPlan subscription;  // a subscription's custom set never asks for a write
  subscription.item = PricedItem{PriceKind::subscription, "S1", "pro", "Pro", std::nullopt};
  // IND is desired but not among the changes. For an in-app purchase, a desired set that differs
  // from the manual one is reason enough to write; for a subscription it is not.
  subscription.desired = {{"IND", "pp-ind"}};
  EXPECT_FALSE(subscription.needsWrite());
  EXPECT_THAT(PPP::changeItems(subscription, PriceState{}, "APP1", kNow), IsEmpty());
}

TEST_F(PPPScheduleTest, TheAppScheduleListsTheUSPointFirstThenTerritoriesInCodeOrder) {
  PricedItem app{PriceKind::app, "APP1", "(app price)", "(app price)", std::nullopt};
  // Called directly, so that a USA entry can be put into `desired`: its point "ignored" must not
  // show up in the body. The map sorts AUS before BRA although they are given the other way round.
  JSONValue body = PPP::scheduleBody(app, "pp-usa", {{"BRA", "pp-bra"}, {"AUS", "pp-aus"}, {"USA", "ignored"}}, "APP1");
  // Builds the included entry expected at position n, whose local id has to match the link at the
  // same position.
  auto price = [](int n, std::string point) {
    return JSONValue::object(
        {{"type", "appPrices"},
         {"id", "${localPrice_" + std::to_string(n) + "}"},
         {"attributes", JSONValue::object({{"startDate", nullptr}, {"endDate", nullptr}})},
         {"relationships",
          JSONValue::object(
              {{"appPricePoint",
                JSONValue::object({{"data", JSONValue::object({{"id", point}, {"type", "appPricePoints"}})}})},
               {"app", JSONValue::object({{"data", JSONValue::object({{"id", "APP1"}, {"type", "apps"}})}})}})}});
  };
  EXPECT_EQ(body, JSONValue::object(
                      {{"data", JSONValue::parse(R"({"type":"appPriceSchedules","relationships":{
                          "baseTerritory":{"data":{"type":"territories","id":"USA"}},
                          "manualPrices":{"data":[{"type":"appPrices","id":"${localPrice_0}"},
                              {"type":"appPrices","id":"${localPrice_1}"},{"type":"appPrices","id":"${localPrice_2}"}]},
                          "app":{"data":{"type":"apps","id":"APP1"}}}})")},
                       {"included", JSONValue::array({price(0, "pp-usa"), price(1, "pp-aus"), price(2, "pp-bra")})}}));

  // The same app through changeItems: resource type, path and names must be the app's, and the
  // group is the item's id, here equal to the app's.
  PPP::ItemPlan plan;
  plan.item = app;
  plan.changes = {change("BRA", "pp-bra")};
  plan.desired = {{"BRA", "pp-bra"}};
  PriceState state;
  state.usaPointID = "pp-usa";
  std::vector<ChangeItem> items = PPP::changeItems(plan, state, "APP1", kNow);
  ASSERT_THAT(items, SizeIs(2));
  EXPECT_EQ(items[1].resourceType, "appPriceSchedules");
  // The label comes from the product id, which for the app is the text "(app price)".
  EXPECT_EQ(items[1].field, "price schedule (app price)");
  EXPECT_EQ(items[1].newValue, "USA + 1 custom territories");
  EXPECT_EQ(requestOf(items[1]).path, "/v1/appPriceSchedules");
  for (const ChangeItem& item : items) EXPECT_EQ(groupOf(item), "APP1");
}

TEST_F(PPPScheduleTest, RefusalsAreThrownAndLeaveNoItemNotEvenTheCheck) {
  PPP::ItemPlan plan = iapPlan();
  plan.changes = {change("BRA", "pp-bra2")};
  plan.desired = {{"BRA", "pp-bra2"}, {"CHE", "pp-che"}};
  plan.currentManual = {"BRA", "CHE"};
  PriceState noUSPoint = iapState();
  // Everything else about this plan can be written, one change against two desired points, so the
  // missing US point is the one reason to refuse.
  noUSPoint.usaPointID.reset();
  api::ASCError missing = cvn::testing::caughtASCError([&] { PPP::changeItems(plan, noUSPoint, "APP1", kNow); });
  EXPECT_EQ(missing.kind(), api::ASCError::Kind::notFound);
  EXPECT_EQ(missing.errorDescription(), "com.acme.coins: USA price point not found");

  plan.changes.push_back(change("CHE", "pp-che2"));
  plan.changes.push_back(change("DEU", "pp-deu"));  // three changes, two points
  // iapState() has its US point again, so this call gets past the first refusal and reaches the
  // comparison of the counts.
  api::ASCError incomplete = cvn::testing::caughtASCError([&] { PPP::changeItems(plan, iapState(), "APP1", kNow); });
  EXPECT_EQ(incomplete.kind(), api::ASCError::Kind::invalidInput);
  EXPECT_EQ(incomplete.errorDescription(),
            "com.acme.coins: desired price points missing; refusing to submit an incomplete schedule");
}

TEST_F(PPPScheduleTest, ASubscriptionPatchesItsChangedTerritoriesFromTheDayAfterTomorrow) {
  PPP::ItemPlan plan;
  plan.item = PricedItem{PriceKind::subscription, "S1", "com.acme.pro", "Pro", "APPROVED"};
  plan.changes = {change("IND", "pp-ind"), change("TUR", "pp-tur")};
  // AUS is desired but not changed, so no price may be written for it.
  plan.desired = {{"AUS", "pp-aus-unused"}, {"IND", "pp-ind"}, {"TUR", "pp-tur"}};
  PriceState state;
  // TUR and GBR both have pending rows, but GBR is not being changed; its row must survive, and
  // the clearing request below names row-tur alone. The US point is left unset, which a
  // subscription does not need.
  state.pendingRows = {{"TUR", {"row-tur"}}, {"GBR", {"row-gbr"}}};

  std::vector<ChangeItem> items = PPP::changeItems(plan, state, "APP1", kNow);
  // The check, the clearing of pending prices and the patch, in that order.
  ASSERT_THAT(items, SizeIs(3));
  EXPECT_EQ(items[0].action, "price-check");
  EXPECT_EQ(items[1].field, "clear pending prices com.acme.pro");
  EXPECT_EQ(requestOf(items[1]).body, JSONValue::parse(R"({"data":[{"type":"subscriptionPrices","id":"row-tur"}]})"));
  // kNow falls on 2027-01-15, and two days later is the 17th.
  EXPECT_EQ(items[2].newValue, "2 territories from 2027-01-17");
  const JSONValue body = *requestOf(items[2]).body;
  // The included prices follow the order of plan.changes: IND, then TUR.
  const JSONValue::Array included = *body["included"]->arrayValue();
  ASSERT_THAT(included, SizeIs(2));
  EXPECT_EQ(included[0]["relationships"].value()["territory"],
            JSONValue::parse(R"({"data":{"type":"territories","id":"IND"}})"));
  EXPECT_EQ(included[1]["relationships"].value()["territory"],
            JSONValue::parse(R"({"data":{"type":"territories","id":"TUR"}})"));
  for (const ChangeItem& item : items) EXPECT_EQ(groupOf(item), "S1");
}

}  // namespace
}  // namespace cvn::pricing
