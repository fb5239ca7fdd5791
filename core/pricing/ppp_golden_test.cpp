// The purchasing-power plans of every demo app, planned as `cvn ppp-prices` plans them, against
// the plans the sequential planner made before the reads were scheduled by dependency (saved in
// testdata/ppp_demo_plans.json): the plans and their change items must stay the same, byte for byte.

#include <gtest/gtest.h>

#include <fstream>

#include "core/api/encoding.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_world.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/territories.h"
#include "core/products/product_catalog.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

PPP::MarketData demoMarket() {
  PPP::MarketData market;
  market.ppp = PPPTable::factors();
  market.fx = ExchangeRates::parse(platform::readFile(CVN_PRICING_DEMO_RATES).value()).rates;
  return market;
}

// {"app": id, "plans": [...], "items": [...]}: what one planning run of the app gives.
api::OrderedJSON planOutput(const std::string& appID, const PPP::PricesPlan& planned) {
  api::OrderedJSON plans = api::OrderedJSON::array();
  for (const PPP::ItemPlan& plan : planned.plans) plans.push(plan.toJSON());
  api::OrderedJSON result = api::OrderedJSON::object();
  result.set("app", appID).set("plans", std::move(plans)).set("items", api::encode(planned.changeSet.items));
  return result;
}

// The saved plans, one element per demo app.
const std::vector<api::JSONValue>& savedPlans() {
  static const std::vector<api::JSONValue> saved = [] {
    const std::string text = platform::readFile(std::string(CVN_PRICING_TESTDATA) + "/ppp_demo_plans.json").value();
    return *api::JSONValue::parse(text).ifArray();
  }();
  return saved;
}

TEST(PPPGoldenTest, EveryDemoAppIsPlannedAsBefore) {
  ASSERT_EQ(savedPlans().size(), demo::DemoWorld::apps().size());
  // One ladder cache for all apps: the first app reads its ladders, later apps find most cached.
  cvn::testing::TemporaryFolder folder;
  for (std::size_t i = 0; i < savedPlans().size(); ++i) {
    const std::string appID = demo::DemoWorld::apps()[i].id;
    demo::testing::SeededDemo demo = demo::testing::seededDemo();
    PPP::MarketData market = demoMarket();
    market.currencies = Territories::list(*demo.client, {});
    products::ProductCatalog catalog = products::ProductCatalog::load(appID, *demo.client, {});
    const std::vector<PricedItem> items = PricedItem::list(appID, true, catalog.iaps, catalog.allSubscriptions());
    PPP::PricesPlan planned = PPP::planPrices(*demo.client, client::DemoMode::keyID, appID, items, {}, market,
                                              PriceLadders{folder.path() / "ladders"}, demo::testing::fixedNow, {});
    const api::JSONValue now = planOutput(appID, planned).toValue();
    const api::JSONValue& before = savedPlans()[i];
    ASSERT_EQ(now.find("app")->serialized(), before.find("app")->serialized());
    const auto& plans = *now.find("plans")->ifArray();
    const auto& savedPlans = *before.find("plans")->ifArray();
    ASSERT_EQ(plans.size(), savedPlans.size()) << appID;
    for (std::size_t p = 0; p < plans.size(); ++p) {
      EXPECT_EQ(plans[p].serialized(), savedPlans[p].serialized()) << appID << " plan " << p;
    }
    EXPECT_EQ(now.find("items")->serialized(), before.find("items")->serialized()) << appID;
  }
}

}  // namespace
}  // namespace cvn::pricing
