/*
 * Tests the verification rules at their exact boundaries, then the handling of several markets,
 * then the whole path from served price rows to findings and JSON. The first two groups call
 * verify directly with small hand-made market tables; the last serves rows through the fixture's
 * client and calls verifyPrices. Expected findings are compared as full texts in order, so
 * wording, rounding and market order are all fixed here.
 */
#include "core/pricing/price_verification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/api/encoding.h"
#include "core/pricing/testing/scripted_prices.h"

namespace cvn::pricing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PriceRow;

// Together these give the cases room on both sides: 0.1 lies below the floor, 0.4 between floor
// and maximum, and 1.2 above both.
constexpr double kFloor = 0.25;
constexpr double kMaxLevel = 0.6;

// Nigeria priced in US dollars, so its level is its factor and its ratio its price over the US
// price of 1: the boundaries below are the rule's own expressions.
struct VerifyCase {
  // Becomes the suffix of the generated test's name, so it has to be unique and made of letters,
  // digits or underscores.
  std::string name;
  double factor;
  // When absent, Nigeria gets no entry in the price map at all.
  std::optional<double> price;
  bool scheduled;
  std::vector<std::string> issues;
};

// The next representable number, the smallest step that can tell ">" from ">=" in the rule.
double above(double value) { return std::nextafter(value, 10.0); }
double below(double value) { return std::nextafter(value, 0.0); }

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, OneMarket) {
  const VerifyCase& c = GetParam();
  // The three tables are factors, exchange rates and store currencies. The rates can stay empty
  // because the dollar needs none.
  const PPP::MarketData market{{{"NGA", c.factor}}, {}, {{"NGA", "USD"}}};
  std::map<std::string, double> prices;
  if (c.price) prices["NGA"] = *c.price;
  const std::set<std::string> scheduled = c.scheduled ? std::set<std::string>{"NGA"} : std::set<std::string>{};
  EXPECT_EQ(SubscriptionPricing::verify(prices, scheduled, market, 1, kFloor, kMaxLevel), c.issues);
}

// The boundary prices repeat the rule's arithmetic in the same order, so they equal its limit to
// the last bit; a rounded literal such as 0.59 might fall on either side.
// JustBelowTheMaximumIsNotRich is scheduled and cheap, yet passes because those checks apply only
// to rich markets. LevelBelowTheTable and NoFactor have no price either, but without a level even
// "missing" is not reported.
INSTANTIATE_TEST_SUITE_P(
    Rules, VerifyTest,
    ::testing::Values(
        VerifyCase{"AtTheAllowedExcess", 0.4, std::max(0.4, kFloor) * 1.35 + 0.05, false, {}},
        VerifyCase{"AboveIt", 0.4, above(std::max(0.4, kFloor) * 1.35 + 0.05), false, {"NGA 0.59>0.40"}},
        VerifyCase{"TheFloorRaisesTheExpectedLevel", 0.1, std::max(0.1, kFloor) * 1.35 + 0.05, false, {}},
        VerifyCase{"AboveTheFloorsExcess", 0.1, 0.5, false, {"NGA 0.50>0.25"}},
        VerifyCase{"NoPriceBelowTheMaximum", 0.4, std::nullopt, false, {"NGA missing"}},
        VerifyCase{"JustBelowTheMaximumIsNotRich", below(kMaxLevel), 0.2, true, {}},
        VerifyCase{"RichChangedThenDiscounted", kMaxLevel, below(kMaxLevel * 0.75), true,
                   {"NGA rich-but-changed", "NGA rich-but-discounted 0.45"}},
        VerifyCase{"RichAtTheDiscountBoundary", kMaxLevel, kMaxLevel * 0.75, false, {}},
        VerifyCase{"RichWithoutPrice", 1.2, std::nullopt, false, {}},
        VerifyCase{"LevelBelowTheTable", 0.04, std::nullopt, false, {}},
        VerifyCase{"NoFactor", 0, std::nullopt, false, {}}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

// Turkey's level is 30 / 40 = 0.75 and its ratio the same, above the discount limit of 0.5625, so
// only the schedule is reported. Britain's level is 0.3 / 0.8 = 0.375, below the maximum, so its
// lack of a price counts.
TEST(VerifyMarketsTest, SampleMarketsInTheirOrderConvertedWithTheStoreCurrency) {
  // India at level 20 / 80 = 0.25 with a price of 40 rupees for a US price of 1: a ratio of 0.5.
  // Japan and Germany cannot be placed (no rate, no currency); Turkey is rich and not discounted.
  const PPP::MarketData market{{{"IND", 20}, {"TUR", 30}, {"JPN", 100}, {"DEU", 0.7}, {"GBR", 0.3}},
                            {{"INR", 80}, {"TRY", 40}, {"GBP", 0.8}},
                            {{"IND", "INR"}, {"TUR", "TRY"}, {"JPN", "JPY"}, {"GBR", "GBP"}}};
  // The German price is so low that it would be reported as discounted if the market could be
  // placed.
  const std::map<std::string, double> prices{{"TUR", 30}, {"IND", 40}, {"JPN", 1}, {"DEU", 0.01}};
  // The findings follow the sample list; the sorted maps would have put GBR first.
  EXPECT_THAT(SubscriptionPricing::verify(prices, {"TUR"}, market, 1, kFloor, kMaxLevel),
              ElementsAre("IND 0.50>0.25", "TUR rich-but-changed", "GBR missing"));
  // A US price of 0 counts as 0.01.
  EXPECT_THAT(SubscriptionPricing::verify({{"IND", 0.8}}, {}, market, 0, kFloor, kMaxLevel),
              ElementsAre("IND 1.00>0.25", "GBR missing"));
}

// An app with a subscription, an in-app purchase without US price and its own price, read on
// 2023-11-14.
class VerifyPricesTest : public testing::PricingTest {};

// Follows one subscription through every kind of row, next to a purchase and an app price that
// take the shorter paths.
TEST_F(VerifyPricesTest, ScheduledSubscriptionPricesCountAndReplaceTheLiveOnes) {
  // If this row were not skipped, the US price would become 1 and the count of scheduled rows 4.
  PriceRow preservedFuture{"s2", "USA", "1", "2023-12-01"};
  preservedFuture.preserved = true;
  PriceRow preservedLive{"s3", "NGA", "0.3", "2020-01-01"};
  preservedLive.preserved = true;
  serveSubscriptionPrices("S1", {{"s1", "USA", "4", "2020-01-01"},
                                 preservedFuture,
                                 preservedLive,
                                 {"s4", "NGA", "4", "2020-01-01"},
                                 {"s5", "NGA", "3", "2023-12-01"},     // scheduled: replaces 4
                                 {"s6", "GBR", "abc", "2023-12-01"},   // unreadable: counts, no price
                                 {"s7", "GBR", "4", "2024-01-01"}});
  // Only Nigeria has a price, so this purchase ends with the single finding about the US price,
  // although its Nigerian price could be read.
  serveIAPSchedule("I1", {{"m1", "NGA", "2", "2020-01-01"}}, {});
  const std::vector<PricedItem> items{{PriceKind::subscription, "S1", "com.acme.pro", "Pro", "APPROVED"},
                                      {PriceKind::iap, "I1", "com.acme.coins", "Coins", "APPROVED"},
                                      {PriceKind::app, "1001", "(app price)", "(app price)", std::nullopt}};
  const PPP::MarketData market{{{"NGA", 0.4}, {"GBR", 0.9}}, {}, {{"NGA", "USD"}, {"GBR", "USD"}}};

  const std::vector<SubscriptionPricing::VerifyRow> rows =
      SubscriptionPricing::verifyPrices(items, market, *client, kFloor, kMaxLevel, clock.now(), {});
  ASSERT_EQ(rows.size(), 2u);  // the app's own price is not verified
  // The count of 3 comes from s5, s6 and s7. Nigeria's ratio is 3 / 4 = 0.75 against a limit of
  // 0.59. Britain's is 4 / 4 = 1 at a level of 0.9, so it is changed but not discounted.
  EXPECT_EQ(rows[0], (SubscriptionPricing::VerifyRow{PriceKind::subscription, "com.acme.pro", 4, 3,
                                                     {"NGA 0.75>0.40", "GBR rich-but-changed"}}));
  EXPECT_EQ(rows[1], (SubscriptionPricing::VerifyRow{PriceKind::iap, "com.acme.coins", std::nullopt, std::nullopt,
                                                     {"no USA price"}}));
  EXPECT_EQ(api::encode(rows[0]).compact(),
            R"({"kind":"subscription","product_id":"com.acme.pro","usa_price":4,"scheduled":3,)"
            R"("issues":["NGA 0.75>0.40","GBR rich-but-changed"]})");
  // Absent optionals leave out their keys instead of writing null.
  EXPECT_EQ(api::encode(rows[1]).compact(), R"({"kind":"iap","product_id":"com.acme.coins","issues":["no USA price"]})");
  // Decoding the encoded row must give an equal one, so no field may be lost on the way.
  EXPECT_EQ(api::decode<SubscriptionPricing::VerifyRow>(api::encode(rows[0]).compact()), rows[0]);
}

}  // namespace
}  // namespace cvn::pricing
