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

// The requests of today's sequential planner on the paged demo, with an empty ladder cache and again
// with every ladder cached: the reads scheduled by dependency may make no more.
struct Requests {
  const char* app;
  std::size_t cold;
  std::size_t warm;
};
constexpr Requests kSequentialRequests[] = {
    {"6741000101", 1050, 14}, {"6741000102", 1566, 12}, {"6741000103", 527, 9}, {"6741000104", 533, 15},
    {"6741000105", 529, 11},  {"6741000106", 524, 6},   {"6741000107", 527, 9}, {"6741000108", 527, 9},
};

TEST(PPPGoldenTest, EveryDemoAppIsPlannedAsBeforeWithNoMoreRequests) {
  ASSERT_EQ(savedPlans().size(), demo::DemoWorld::apps().size());
  ASSERT_EQ(std::size(kSequentialRequests), demo::DemoWorld::apps().size());
  for (std::size_t i = 0; i < savedPlans().size(); ++i) {
    const std::string appID = demo::DemoWorld::apps()[i].id;
    ASSERT_EQ(appID, kSequentialRequests[i].app);
    demo::testing::SeededDemo demo = demo::testing::seededDemo();
    cvn::testing::TemporaryFolder folder;
    for (bool warm : {false, true}) {
      const std::size_t sent = demo.client->entries().size();
      std::size_t progressed = 0;
      std::size_t counted = 0;
      PPP::PricesPlan planned = PPP::planApp(
          *demo.client, client::DemoMode::keyID, appID, true, {}, demoMarket(), PriceLadders{folder.path() / "ladders"},
          demo::testing::fixedNow, {}, [&](const PricedItem&, std::size_t index, std::size_t count) {
            EXPECT_EQ(index, progressed++);
            counted = count;
          });
      const std::size_t requests = demo.client->entries().size() - sent;
      EXPECT_LE(requests, warm ? kSequentialRequests[i].warm : kSequentialRequests[i].cold) << appID << " " << warm;
      EXPECT_EQ(progressed, planned.plans.size());
      EXPECT_EQ(counted, planned.plans.size());

      const api::JSONValue now = planOutput(appID, planned).toValue();
      const api::JSONValue& before = savedPlans()[i];
      const auto& plans = *now.find("plans")->ifArray();
      const auto& saved = *before.find("plans")->ifArray();
      ASSERT_EQ(plans.size(), saved.size()) << appID;
      for (std::size_t p = 0; p < plans.size(); ++p) {
        EXPECT_EQ(plans[p].serialized(), saved[p].serialized()) << appID << " plan " << p << " warm " << warm;
      }
      EXPECT_EQ(now.find("items")->serialized(), before.find("items")->serialized()) << appID << " warm " << warm;
    }
  }
}

}  // namespace
}  // namespace cvn::pricing
