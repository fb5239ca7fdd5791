// Purchasing-power prices end to end against the in-process demo server: plan an app's prices,
// apply the saved plan with the real applier (and its price-check step), read the prices back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/utc_day.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/pricing_steps.h"
#include "core/pricing/territories.h"
#include "core/products/product_catalog.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A free app with three tips (in-app purchases) of 0.99, 2.99 and 4.99 US dollars.
using demo::testing::kTempotap;

// Gives the territories as a set, ready to compare with manualTerritories.
std::set<std::string> keys(const std::map<std::string, std::string>& map) {
  std::set<std::string> result;
  for (const auto& entry : map) result.insert(entry.first);
  return result;
}

// Changes one tip behind the plan's back between saving and applying. The price check must stop
// that tip's write and leave the other two tips to go through. The prices are then loaded again,
// so the test judges what the server holds and not just the applier's report.
TEST(PPPDemoTest, PlansAppliesAndReadsBackAndAnItemChangedMeanwhileFailsOnlyItsOwnCheck) {
  registerSteps();
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  cvn::testing::TemporaryFolder folder;
  const auto now = demo::testing::fixedNow;

  PPP::MarketData market;
  market.ppp = PPPTable::factors();
  // Units of each currency per US dollar, fixed here so that the plan does not depend on a rate
  // service. A territory whose currency has no rate here, and is not USD, gets no level and is
  // skipped.
  market.fx = {{"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 150},   {"INR", 84}, {"BRL", 5},    {"TRY", 34}, {"MXN", 18},
               {"CHF", 0.88}, {"CNY", 7.2},  {"IDR", 16000}, {"PLN", 4},  {"ZAR", 18.5}, {"EGP", 48}, {"PHP", 57}};
  market.currencies = Territories::list(*demo.client, {});
  products::ProductCatalog catalog = products::ProductCatalog::load(std::string(kTempotap), *demo.client, {});
  const std::vector<PricedItem> items = PricedItem::list(kTempotap, true, catalog.iaps, catalog.allSubscriptions());
  PPP::PricesPlan planned = PPP::planPrices(*demo.client, client::DemoMode::keyID, kTempotap, items, {}, market,
                                            PriceLadders{folder.path() / "ladders"}, now, {});

  ASSERT_THAT(planned.plans, SizeIs(4));  // three tips, then the app
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(planned.plans[i].error, std::nullopt) << planned.plans[i].item.productID;
    EXPECT_THAT(planned.plans[i].changes, ::testing::Not(IsEmpty())) << planned.plans[i].item.productID;
  }
  EXPECT_EQ(planned.plans[3].error, "no USA base price; cannot derive PPP prices");  // a free app
  EXPECT_TRUE(planned.plans[3].isFreeApp());
  // A price check and one schedule write for each of the three tips. The free app adds none,
  // because a plan with an error needs no write.
  ASSERT_THAT(planned.changeSet.items, SizeIs(6));
  changes::FileChangeSetStore store{folder.path() / "ChangeSets"};
  // The applier is given the change set's id and this store, so the plan has to be saved before it
  // can be applied.
  store.save(planned.changeSet);

  // Somebody gives the medium tip a manual price in Brazil before the plan is applied.
  const PricedItem& medium = items[1];
  // Guards the fixed index: items[1] and plans[1] must both be the medium tip for the steps below
  // to make sense.
  ASSERT_EQ(medium.productID, "com.tidepool.tempotap.tip.medium");
  // Loaded for the US point ID, which the body of a new schedule must contain.
  const PriceState before = PriceState::load(medium, *demo.client, api::UTCDay::string(now), {});
  // This is the very point the plan wants for Brazil. The check must still fail, since it looks
  // for prices that moved after planning and not for wrong ones.
  const std::string brazil = planned.plans[1].desired.at("BRA");
  // Goes straight to the demo server instead of through the change set. The schedule replaces the
  // whole earlier one, leaving Brazil as the medium tip's one custom territory.
  client::HTTPResponse answer = demo.server->send(
      client::HTTPRequest{"POST",
                          "https://api.appstoreconnect.apple.com/v1/inAppPurchasePriceSchedules",
                          {},
                          PPP::scheduleBody(medium, *before.usaPointID, {{"BRA", brazil}}, kTempotap).serialized(),
                          30},
      {});
  ASSERT_EQ(answer.status, 201) << answer.body;

  cvn::testing::RecordingSleep sleep;
  changes::ApplyReport report = changes::ChangeSetApplier::apply(
      planned.changeSet.id, store, std::string(client::DemoMode::keyID), *demo.client, now, sleep.function(), {});
  // The check and the write of the small and the large tip. With the medium tip's failed check and
  // its unattempted write, that accounts for all six items.
  EXPECT_THAT(report.applied, SizeIs(4));
  ASSERT_THAT(report.failed, SizeIs(1));
  EXPECT_EQ(report.failed[0].error,
            "com.tidepool.tempotap.tip.medium: prices changed in App Store Connect since planning (BRA); plan again");
  ASSERT_THAT(report.notAttempted, SizeIs(1));
  // The write that follows the failed check in the same group is held back, not tried and refused.
  EXPECT_EQ(report.notAttempted[0].field, "price schedule com.tidepool.tempotap.tip.medium");

  // The two other tips carry exactly the planned custom prices; the medium tip kept its own.
  for (std::size_t i : {0, 2}) {
    const PPP::ItemPlan& plan = planned.plans[i];
    const PriceState after = PriceState::load(plan.item, *demo.client, api::UTCDay::string(now), {});
    // Comparing whole sets catches an extra custom territory as well as a missing one.
    EXPECT_EQ(after.manualTerritories, keys(plan.desired)) << plan.item.productID;
    for (const auto& [territory, point] : plan.desired) {
      EXPECT_EQ(after.current.at(territory).pointID, point) << plan.item.productID << " " << territory;
    }
    for (const PPP::Change& change : plan.changes) {
      // The same distance within which the planner treats two prices as equal.
      EXPECT_NEAR(after.current.at(change.territory).price, change.to, 0.001) << change.territory;
    }
    // The new schedule also carries the US point, and it must not move the base price.
    EXPECT_EQ(after.usaPrice(), plan.usaPrice);
  }
  // Had the planned write gone through, the other planned territories would be here too.
  EXPECT_THAT(PriceState::load(medium, *demo.client, api::UTCDay::string(now), {}).manualTerritories,
              ElementsAre("BRA"));
}

// Plans the same app twice, once through planAppPrices and once by loading the rates and calling
// planApp by hand, and expects equal results. Both runs share the ladder cache and the clock.
TEST(PPPDemoTest, ThePlanningRunTakesTheDaysRatesAndTheSettings) {
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  cvn::testing::TemporaryFolder folder;
  const auto now = demo::testing::fixedNow;
  // Names a local rates file, which is why the scripted rate service must end up with no requests.
  const platform::Environment environment{{"EXCHANGE_RATES_PATH", CVN_PRICING_DEMO_RATES}};
  cvn::testing::ScriptedTransport rateService;
  const PriceLadders ladders{folder.path() / "ladders"};
  const std::string app(demo::testing::kQuillnote);

  // Both numbers differ from the defaults of 0.25 and 0.6, so the run has to pass them on to match
  // the direct call. The false leaves subscriptions out, as the loop below confirms.
  const PricingSettings settings{0.3, 0.7, false};
  const PPP::PricesPlan run = PPP::planAppPrices(*demo.client, client::DemoMode::keyID, app, settings, environment,
                                                 rateService, ladders, now, {});
  const PPP::MarketData rates = PPP::loadRates(environment, rateService, now, {});
  const PPP::PricesPlan direct =
      PPP::planApp(*demo.client, client::DemoMode::keyID, app, false, PPP::Options{0.3, 0.7}, rates, ladders, now, {});
  // Fatal on a mismatch, because the loop indexes both lists with one counter.
  ASSERT_EQ(run.plans.size(), direct.plans.size());
  for (std::size_t i = 0; i < run.plans.size(); ++i) {
    EXPECT_EQ(run.plans[i].toJSON().compact(), direct.plans[i].toJSON().compact());
    EXPECT_NE(run.plans[i].item.kind, PriceKind::subscription);
  }
  EXPECT_EQ(run.changeSet.items, direct.changeSet.items);
  EXPECT_EQ(run.changeSet.command, "ppp-prices");
  EXPECT_EQ(run.fxUpdated, "Mon, 01 Dec 2025 00:00:01 +0000");
  EXPECT_TRUE(rateService.requests().empty());
}

}  // namespace
}  // namespace cvn::pricing
