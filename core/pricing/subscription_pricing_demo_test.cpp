// The subscription price tools end to end against the in-process demo server: each plan saved,
// applied once with the real applier (and the price-check step) and read back; price verification
// over a demo app before and after a purchasing-power plan.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/api/utc_day.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_text.h"
#include "core/pricing/price_verification.h"
#include "core/pricing/pricing_steps.h"
#include "core/pricing/subscription_pricing.h"
#include "core/pricing/territories.h"
#include "core/products/product_catalog.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Quillnote: Plus Monthly at 2.99 and Plus Yearly at 19.99 US dollars, both approved, priced in
// every territory at Apple's equalization.
using demo::testing::kQuillnote;
// The seeded catalog lists the monthly plan before the yearly one, and the tests rely on that
// order: index 0 of the pending and verification rows is the monthly plan, index 1 the yearly.
constexpr std::string_view kMonthly = "com.tidepool.quillnote.monthly";
constexpr std::string_view kYearly = "com.tidepool.quillnote.yearly";

// Gives each test its own seeded server, plan store and ladder folder, so what one test applies
// cannot reach another. `items` is listed once, before any change; that holds up because it
// identifies the products, while the planners and rows() read the prices through the client on
// each call.
class SubscriptionPricingDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The match plans begin with a "price-check" item, which is a step and not a request; the
    // pricing steps are registered before anything is applied so that the applier can run it.
    registerSteps();
    const products::ProductCatalog catalog = products::ProductCatalog::load(std::string(kQuillnote), *demo.client, {});
    // The list holds the subscriptions, the in-app purchases and the app's own price. The `true`
    // asks for the subscriptions; with false they are left out, as the listing test below shows.
    items = PricedItem::list(kQuillnote, true, catalog.iaps, catalog.allSubscriptions());
  }

  // Saves the items as a plan of `command`, applies it and returns the report.
  changes::ApplyReport apply(std::string_view command, std::vector<changes::ChangeItem> planned) {
    // The key ID written here is the one passed to the applier below, so plan and account agree.
    // The platform stays empty as in the tools' own change sets, and `now` is the time the plan
    // was made for.
    changes::ChangeSet plan = changes::ChangeSet::create({.command = std::string(command),
                                                          .accountKeyID = std::string(client::DemoMode::keyID),
                                                          .appID = std::string(kQuillnote),
                                                          .platform = "",
                                                          .items = std::move(planned),
                                                          .now = now});
    store.save(plan);
    // The applier is given the plan's ID and the store, not the plan itself, so the save above has
    // to come first.
    return changes::ChangeSetApplier::apply(plan.id, store, std::string(client::DemoMode::keyID), *demo.client, now,
                                            sleep.function(), {});
  }
  // Saves `plan` as it is and applies it.
  changes::ApplyReport applySaved(const changes::ChangeSet& plan) {
    // Unlike apply(), this keeps the ID, command and account of the change set, so a test covers
    // exactly what a tool returned.
    store.save(plan);
    return changes::ChangeSetApplier::apply(plan.id, store, std::string(client::DemoMode::keyID), *demo.client, now,
                                            sleep.function(), {});
  }
  // The subscription's rows by territory.
  std::map<std::string, std::vector<PriceReader::Row>> rows(std::string_view productID) {
    // Reads the rows from the server on every call, so a call after an apply sees its effect. A
    // territory without rows has no key in the map: tests ask contains() before they rely on an
    // entry, and at() throws for a missing one.
    return PriceReader::groupByTerritory(
        PriceReader::subscriptionPrices(SubscriptionPricing::subscription(productID, items).id, *demo.client, {}));
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  const std::chrono::system_clock::time_point now = demo::testing::fixedNow;
  std::vector<PricedItem> items;
  // The store and the ladders take their paths from this folder in their initializers. Members are
  // initialized in order of declaration and destroyed in reverse, so the folder must stay above
  // both.
  cvn::testing::TemporaryFolder folder;
  changes::FileChangeSetStore store{folder.path() / "ChangeSets"};
  PriceLadders ladders{folder.path() / "ladders"};
  cvn::testing::RecordingSleep sleep;
};

// Follows one subscription through a full circle: two territories lose their prices, equalizing
// schedules them again, and clearing the scheduled rows leaves them unpriced once more. The prices
// read at the start are what the restored ones are compared with.
TEST_F(SubscriptionPricingDemoTest, EqualizeRepricesRemovedTerritoriesFromTomorrowAndClearingRemovesThemAgain) {
  const std::string monthly = SubscriptionPricing::subscription(kMonthly, items).id;
  const auto before = rows(kMonthly);
  // Removes the rows directly in the server's data, without an API request. No row at all may
  // remain for a territory, because even a preserved or future-dated one would count as a price
  // and keep it out of the plan.
  demo.server->withStore([&](demo::DemoStore& data) {
    std::erase_if(data.prices()[monthly], [](const auto& row) { return row.territory == "FRA" || row.territory == "JPN"; });
  });

  const SubscriptionPricing::Plan plan =
      SubscriptionPricing::planEqualizeUnpriced(kMonthly, items, *demo.client, now, {});
  const std::string tomorrow = api::UTCDay::adding(now, 1);
  EXPECT_EQ(plan.startDate, tomorrow);
  ASSERT_EQ(plan.changes.size(), 2u);
  EXPECT_EQ(plan.changes[0].territory, "FRA");
  EXPECT_EQ(plan.changes[1].territory, "JPN");
  // Equalizing writes one independent request per territory and no price check, hence two applied
  // items for two changes.
  const changes::ApplyReport report = apply(SubscriptionPricing::kEqualizeCommand, plan.items);
  EXPECT_EQ(report.applied.size(), 2u);
  EXPECT_THAT(report.failed, IsEmpty());

  // Back at Apple's equalization, from tomorrow.
  const auto after = rows(kMonthly);
  for (const std::string territory : {"FRA", "JPN"}) {
    // Exactly one row shows that the new price was added to an empty territory and not beside an
    // older row. The [0] accesses below depend on this assertion.
    ASSERT_EQ(after.at(territory).size(), 1u) << territory;
    EXPECT_EQ(after.at(territory)[0].startDate, tomorrow);
    EXPECT_EQ(after.at(territory)[0].price, before.at(territory)[0].price) << territory;
  }
  // The new rows do not start until tomorrow, yet they already count as prices, so running the
  // tool twice on one day does not schedule a territory twice.
  EXPECT_THAT(SubscriptionPricing::planEqualizeUnpriced(kMonthly, items, *demo.client, now, {}).items, IsEmpty());

  // They are pending until tomorrow; clearing them leaves the territories unpriced again.
  SubscriptionPricing::Pending pending = SubscriptionPricing::pendingRows(items, *demo.client, now, {});
  // The yearly plan is listed although it has nothing pending: rows exist for every subscription,
  // clearing items only for those with a count above zero.
  EXPECT_EQ(pending.rows, (std::vector<SubscriptionPricing::PendingRow>{{std::string(kMonthly), 2},
                                                                       {std::string(kYearly), 0}}));
  // One applied item removes both pending rows, since the clearing item of a subscription carries
  // all its row IDs in a single request.
  EXPECT_EQ(apply(SubscriptionPricing::kClearPendingCommand, std::move(pending.items)).applied.size(), 1u);
  EXPECT_FALSE(rows(kMonthly).contains("FRA"));
  EXPECT_EQ(SubscriptionPricing::pendingRows(items, *demo.client, now, {}).rows[0].pending, 0);
}

// Plans with increases disallowed, applies the plan, then reads the prices as of the start day.
// The current prices stay in force until then, so reading them for today would not show the
// matched ones.
TEST_F(SubscriptionPricingDemoTest, MatchUSLowersPricesFromTheDayAfterTomorrowAfterItsPriceCheck) {
  const SubscriptionPricing::Plan plan = SubscriptionPricing::planMatchUS(kYearly, items, ladders, false, *demo.client,
                                                                          now, {});
  ASSERT_THAT(plan.changes, Not(IsEmpty()));
  EXPECT_THAT(plan.warnings, IsEmpty());
  const std::string start = api::UTCDay::adding(now, 2);
  EXPECT_EQ(plan.startDate, start);
  ASSERT_EQ(plan.items.size(), 2u);  // the check, then one PATCH
  EXPECT_EQ(plan.items[0].action, "price-check");
  // Reading `from` without a check is possible because the demo prices this plan in every
  // territory; a territory without a price would have no `from`. The loop proves that disallowing
  // increases leaves nothing but reductions.
  for (const SubscriptionPricing::TerritoryChange& change : plan.changes) {
    EXPECT_LT(change.to, *change.from) << change.territory;  // only lowered
  }

  const changes::ApplyReport report = apply(SubscriptionPricing::kMatchUSCommand, plan.items);
  EXPECT_EQ(report.applied.size(), 2u);
  EXPECT_THAT(report.failed, IsEmpty());
  // From the start day each changed territory carries its matched price; the US price is untouched.
  const PriceState later =
      PriceState::load(SubscriptionPricing::subscription(kYearly, items), *demo.client, start, {});
  // The comparison allows 0.001, the same distance within which the planner regards a territory as
  // already at its target.
  for (const SubscriptionPricing::TerritoryChange& change : plan.changes) {
    EXPECT_NEAR(later.current.at(change.territory).price, change.to, 0.001) << change.territory;
  }
  // The US price is the reference of the plan and is not among its changes, so the request must
  // leave it exactly as it was. Were it altered, the next plan would match against another number.
  EXPECT_EQ(later.usaPrice(), 19.99);
  // Planned again for that day, nothing is left to match.
  EXPECT_THAT(SubscriptionPricing::planMatchUS(kYearly, items, ladders, false, *demo.client,
                                               now + std::chrono::hours(48), {})
                  .changes,
              IsEmpty());
}

// Verifies the same items twice with the same market data and levels, so the difference between
// the two results comes from the plan applied in between.
TEST_F(SubscriptionPricingDemoTest, VerifyFlagsEqualizedPricesInPoorMarketsUntilAPurchasingPowerPlanIsScheduled) {
  PPP::MarketData market;
  market.ppp = PPPTable::factors();
  // Units of each currency for one US dollar. At 84 rupees, for example, the monthly 2.99 dollars
  // correspond to about 251 rupees.
  market.fx = {{"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 150}, {"INR", 84}, {"BRL", 5}, {"TRY", 34}, {"NGN", 1500}};
  market.currencies = Territories::list(*demo.client, {});
  // Captures the market by reference and reads the prices anew on each call; `before` and `after`
  // therefore differ only in what the server holds.
  auto verify = [&] { return SubscriptionPricing::verifyPrices(items, market, *demo.client, 0.25, 0.6, now, {}); };

  const std::vector<SubscriptionPricing::VerifyRow> before = verify();
  ASSERT_EQ(before.size(), items.size() - 1);  // no row for the app's own price
  EXPECT_EQ(before[0].productID, kMonthly);
  EXPECT_EQ(before[0].usaPrice, 2.99);
  EXPECT_EQ(before[0].scheduled, 0);
  // Each issue is a text that begins with its territory code. The trailing space in the prefix
  // makes the match cover the whole code. India shows up because its price is still the plain
  // equalization, above what its purchasing power suggests.
  EXPECT_THAT(before[0].issues, Contains(StartsWith("IND ")));
  EXPECT_EQ(before.back().kind, PriceKind::iap);
  // A count of scheduled rows exists for subscriptions only. For a purchase it is absent, which is
  // different from the zero expected for the monthly plan above.
  EXPECT_EQ(before.back().scheduled, std::nullopt);

  // The monthly plan's purchasing-power prices, scheduled two days ahead, are what verification reads.
  const PricedItem& monthly = SubscriptionPricing::subscription(kMonthly, items);
  const PPP::PlannedItem planned =
      PPP::planItem(monthly, {}, market.math(), market.currencies, ladders, *demo.client, api::UTCDay::string(now), now,
                    {});
  // Without this assertion an empty plan would apply without failures and the checks below would
  // fail with no hint of the cause.
  ASSERT_THAT(planned.plan.changes, Not(IsEmpty()));
  EXPECT_THAT(apply(PPP::kCommand, PPP::changeItems(planned.plan, planned.state, kQuillnote, now)).failed, IsEmpty());

  const std::vector<SubscriptionPricing::VerifyRow> after = verify();
  // Each changed territory gets one future-dated row, so the scheduled count equals the number of
  // changes.
  EXPECT_EQ(after[0].scheduled, static_cast<std::int64_t>(planned.plan.changes.size()));
  EXPECT_THAT(after[0].issues, Not(Contains(StartsWith("IND "))));
  EXPECT_EQ(after[1], before[1]);  // the yearly plan is untouched
}

// Compares the two ways to list the items, from a loaded catalog and over the client, then checks
// that leaving out subscriptions also saves their requests and does not just filter the result.
TEST_F(SubscriptionPricingDemoTest, ItemsListedOverTheClientAreTheCatalogsAndWithoutSubscriptionsNoneIsRead) {
  EXPECT_EQ(PricedItem::list(kQuillnote, true, *demo.client, {}), items);
  // The client's log already holds the requests of the set-up and of the full listing, which do
  // read subscriptions. Remembering its length limits the check below to the second listing.
  const std::size_t sent = demo.client->entries().size();
  std::vector<PricedItem> withoutSubscriptions = items;
  std::erase_if(withoutSubscriptions, [](const PricedItem& item) { return item.kind == PriceKind::subscription; });
  // Guards against an empty comparison: if the demo had no subscriptions, both lists would be
  // equal and the test would prove nothing.
  ASSERT_LT(withoutSubscriptions.size(), items.size());
  EXPECT_EQ(PricedItem::list(kQuillnote, false, *demo.client, {}), withoutSubscriptions);
  const std::vector<client::ASCLogEntry> entries = demo.client->entries();
  for (std::size_t i = sent; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path.find("subscription"), std::string::npos) << entries[i].path;
  }
}

// Runs the three tools in sequence on one server. The order matters: equalizing creates the one
// scheduled row for France that the clearing tool then finds and removes.
TEST_F(SubscriptionPricingDemoTest, EachToolsChangeSetCarriesItsPlanAndAppliesAsSaved) {
  const std::string key(client::DemoMode::keyID);
  const std::string monthly = SubscriptionPricing::subscription(kMonthly, items).id;
  demo.server->withStore([&](demo::DemoStore& data) {
    std::erase_if(data.prices()[monthly], [](const auto& row) { return row.territory == "FRA"; });
  });

  const SubscriptionPricing::ToolPlan equalize =
      SubscriptionPricing::equalizeChangeSet(*demo.client, key, kQuillnote, kMonthly, now, {});
  EXPECT_EQ(equalize.changeSet.command, "equalize-prices");
  EXPECT_EQ(equalize.changeSet.accountKeyID, key);
  EXPECT_EQ(equalize.changeSet.appID, kQuillnote);
  EXPECT_EQ(equalize.changeSet.platform, "");
  ASSERT_EQ(equalize.plan.changes.size(), 1u);
  // The change set must carry the plan's items unaltered, because the user is shown the plan but
  // the change set is what gets saved and applied.
  EXPECT_EQ(equalize.changeSet.items, equalize.plan.items);
  EXPECT_EQ(applySaved(equalize.changeSet).applied.size(), 1u);
  ASSERT_TRUE(rows(kMonthly).contains("FRA"));

  const SubscriptionPricing::PendingPlan pending =
      SubscriptionPricing::clearPendingChangeSet(*demo.client, key, kQuillnote, now, {});
  EXPECT_EQ(pending.changeSet.command, "ppp-clear-subs");
  EXPECT_EQ(pending.changeSet.appID, kQuillnote);
  EXPECT_EQ(pending.pending.rows, (std::vector<SubscriptionPricing::PendingRow>{{std::string(kMonthly), 1},
                                                                               {std::string(kYearly), 0}}));
  EXPECT_EQ(pending.changeSet.items, pending.pending.items);
  EXPECT_EQ(applySaved(pending.changeSet).applied.size(), 1u);
  EXPECT_FALSE(rows(kMonthly).contains("FRA"));

  // Uses the yearly plan, which the steps above have not touched. The result is compared but not
  // applied, as the match test above covers applying.
  const SubscriptionPricing::ToolPlan match =
      SubscriptionPricing::matchUSChangeSet(*demo.client, key, kQuillnote, kYearly, ladders, false, now, {});
  EXPECT_EQ(match.changeSet.command, "match-us-prices");
  ASSERT_THAT(match.plan.items, Not(IsEmpty()));
  EXPECT_EQ(match.changeSet.items, match.plan.items);
  // IDs differ for each tool run, so plans saved in one store do not replace each other.
  EXPECT_NE(match.changeSet.id, equalize.changeSet.id);
}

TEST_F(SubscriptionPricingDemoTest, VerifyingAnAppReadsTheDaysRatesItsItemsAndTakesTheSettingsLevels) {
  // The rates come from a file named in the environment, so the result does not depend on a
  // network service. The scripted transport has no answers and is there to show that it is not
  // asked.
  const platform::Environment environment{{"EXCHANGE_RATES_PATH", CVN_PRICING_DEMO_RATES}};
  cvn::testing::ScriptedTransport rateService;
  const PPP::MarketData market = PPP::loadMarketData(environment, rateService, *demo.client, now, {});
  // Subscriptions are verified whatever the planner's choice.
  const PricingSettings settings{0.3, 0.45, false};
  // Both sides read the same server at the same `now` with equal market data, so the rows can be
  // compared whole. The levels 0.3 and 0.45 must come from the settings, and the items that
  // verifyApp lists itself must lead to the same rows as the fixture's.
  EXPECT_EQ(SubscriptionPricing::verifyApp(*demo.client, kQuillnote, settings, environment, rateService, now, {}),
            SubscriptionPricing::verifyPrices(items, market, *demo.client, 0.3, 0.45, now, {}));
  EXPECT_TRUE(rateService.requests().empty());
}

}  // namespace
}  // namespace cvn::pricing
