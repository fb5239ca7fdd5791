/*
 * Tests the whole price report against scripted answers: order of the items, the UTC day, the
 * product filter, the territory set and the JSON form. The fixture holds the product lists that a
 * caller would have read beforehand and passes them to the report with a fixed time.
 */
#include "core/pricing/price_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using testing::PriceRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 2026-03-01T00:30:00Z
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'772'325'000)};

// The product lists start empty, which is the case of an app without products. A test that wants
// products calls serveProducts() before report(), because report() passes on whatever the lists
// hold at that moment.
class PriceReportTest : public testing::PricingTest {
 protected:
  PriceReport report(const std::optional<std::string>& filter = std::nullopt,
                     const std::optional<std::set<std::string>>& territories = std::nullopt) {
    return PriceReader::report("app1", iaps, subscriptions, filter, territories, *client, kNow, {});
  }
  void serveProducts() {
    serveAppSchedule("app1", {}, {PriceRow{"a-usa", "USA", "2.99", std::nullopt}});
    // The second product has only a type and an ID, to cover records that arrive without
    // attributes.
    iaps = {api::decodeJSON<PriceReader::IAPResource>(testing::product("inAppPurchases", "iap1", "coins", "Coins")),
            api::decodeJSON<PriceReader::IAPResource>(JSONValue::object({{"type", "inAppPurchases"}, {"id", "iap2"}}))};
    // The USA price starts on the very day of kNow. A day taken half an hour or more behind UTC
    // would be 2026-02-28 and leave that price upcoming instead of in force.
    serveIAPSchedule("iap1", {PriceRow{"m-usa", "USA", "0.99", "2026-03-01"}, PriceRow{"m-deu", "DEU", "1.09", std::nullopt, std::nullopt, false, std::nullopt, "EUR"}}, {});
    serveIAPSchedule("iap2", {}, {}, /*linked=*/false);
    subscriptions = {
        api::decodeJSON<PriceReader::SubscriptionResource>(testing::product("subscriptions", "sub1", "pro.monthly", std::nullopt))};
    serveSubscriptionPrices("sub1", {PriceRow{"s-jpn", "JPN", "800", std::nullopt, std::nullopt, false, std::nullopt, "JPY"},
                                     PriceRow{"s-usa", "USA", "4.99", std::nullopt}});
  }

  std::vector<PriceReader::IAPResource> iaps;
  std::vector<PriceReader::SubscriptionResource> subscriptions;
};

TEST_F(PriceReportTest, AnAppWithoutProductsHasOneAppItem) {
  serveAppSchedule("app1", {}, {PriceRow{"a-usa", "USA", "2.99", std::nullopt}});
  PriceReport result = report();
  EXPECT_EQ(result.toJSON().compact(),
            R"({"app_id":"app1","items":[{"kind":"app","name":"App price","territories":[)"
            R"({"territory":"USA","currency":"USD","price":"2.99","manual":false}]}]})");
  // The app item leaves out "product_id", so reading the text back also proves that the key is
  // optional.
  EXPECT_EQ(api::decode<PriceReport>(result.toJSON().compact()), result);
}

TEST_F(PriceReportTest, ListsTheAppThenInAppPurchasesThenSubscriptionsOnTheUTCDay) {
  serveProducts();
  PriceReport result = report();
  // Stops the test here on a wrong count, since the checks below index up to items[3].
  ASSERT_EQ(result.items.size(), 4u);
  EXPECT_EQ(result.items[0].kind, "app");
  EXPECT_EQ(result.items[1], (PriceReport::Item{"iap", "coins", "Coins",
                                                {TerritoryPrice{"DEU", "EUR", "1.09", true, std::nullopt},
                                                 TerritoryPrice{"USA", "USD", "0.99", true, std::nullopt}}}));
  // No attributes: no product ID, an empty name; no price schedule: no territories.
  EXPECT_EQ(result.items[2], (PriceReport::Item{"iap", std::nullopt, "", {}}));
  EXPECT_EQ(result.items[3].kind, "subscription");
  EXPECT_EQ(result.items[3].name, "");
  EXPECT_EQ(result.items[3].territories[0].territory, "JPN");
  EXPECT_EQ(result.items[2].toJSON().compact(), R"({"kind":"iap","name":"","territories":[]})");
}

TEST_F(PriceReportTest, AProductFilterSkipsTheAppAndNeverMatchesProductsWithoutAttributes) {
  serveProducts();
  PriceReport result = report("pro.monthly");
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0].productID, "pro.monthly");
  // The filter must save the app's schedule read itself, not merely drop its item.
  for (const std::string& line : lines()) EXPECT_EQ(line.find("appPriceSchedule"), std::string::npos) << line;

  // Neither "coins", "pro.monthly" nor the product without attributes matches, so the report
  // throws instead of coming back empty.
  api::ASCError error = cvn::testing::caughtASCError([&] { report("nothing"); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No subscription or IAP with productId 'nothing'");
}

TEST_F(PriceReportTest, ATerritorySetNarrowsEveryItem) {
  serveProducts();
  PriceReport result = report(std::nullopt, std::set<std::string>{"USA", "DEU"});
  ASSERT_EQ(result.items.size(), 4u);
  EXPECT_THAT(result.items[1].territories,
              ElementsAre(::testing::Field(&TerritoryPrice::territory, "DEU"), ::testing::Field(&TerritoryPrice::territory, "USA")));
  // The subscription has JPN and USA prices; only USA is in the set.
  EXPECT_EQ(result.items[3].territories.size(), 1u);
  // A set that matches nothing empties the territory list but keeps the item.
  EXPECT_THAT(report(std::nullopt, std::set<std::string>{"FRA"}).items[0].territories, IsEmpty());
}

}  // namespace
}  // namespace cvn::pricing
