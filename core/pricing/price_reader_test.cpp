/*
 * Tests that pin how price rows become one price per territory. The first half feeds hand-built
 * rows to functions that need no client: grouping, choosing the row in force and the next one for
 * a day, the USA price text and the JSON form. The PriceReads tests script answers for the client
 * and follow the same rules from the linked records of a response to the finished price list.
 * Where the number or order of requests matters they compare the recorded request lines, so each
 * endpoint is scripted before the call that reads it.
 */
#include "core/pricing/price_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"

namespace cvn::pricing {
namespace {

using PriceReader::Row;
using testing::PriceRow;
using testing::PricingTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a USA/USD row whose price text names the row itself: row("a", ...) gets the price "p-a",
// so an expected price tells which row was chosen. Tests that need another territory or currency
// overwrite the field afterwards.
Row row(std::string id, std::optional<std::string> start, std::optional<std::string> end = std::nullopt,
        std::optional<std::string> price = std::nullopt, bool manual = true) {
  Row r;
  r.id = std::move(id);
  r.territory = "USA";
  r.currency = "USD";
  // Reads r.id and not id, because id was moved from three lines above.
  r.price = price ? price : std::optional<std::string>("p-" + r.id);
  r.startDate = std::move(start);
  r.endDate = std::move(end);
  r.manual = manual;
  return r;
}

// One rule per case: the rows in the order they are read, the day asked for and the expected
// outcome. The name becomes part of the generated test's name, so it must be unique and made of
// letters and digits.
struct InForceCase {
  std::string name;
  std::vector<Row> rows;
  std::string day;
  // Absent when no row is in force, which also means that no manual flag is expected.
  std::optional<std::string> price;  // of the row in force, "p-<id>"
  std::optional<std::string> upcoming;
};

class InForceTest : public ::testing::TestWithParam<InForceCase> {};

TEST_P(InForceTest, PicksTheRowInForceAndTheNextRow) {
  const InForceCase& c = GetParam();
  TerritoryPrice price = PriceReader::inForce("USA", PriceReader::groupByTerritory(c.rows), c.day, true);
  EXPECT_EQ(price.price, c.price);
  // Compares only the price text of the next row. The value() call relies on row() giving every
  // row a price; an upcoming entry without one would throw here.
  EXPECT_EQ(price.upcoming ? std::optional(price.upcoming->price.value()) : std::nullopt, c.upcoming);
  // The last argument of inForce asked for the manual flag, so the flag has to appear exactly when
  // a row supplies the price.
  EXPECT_EQ(price.manual.has_value(), c.price.has_value());
}

// Both bounds include their day: on 2026-03-01 a row starting that day is in force, and so is one
// ending that day. Among started rows a dated start beats a missing one, and among future rows the
// nearest start is next, so 2026-05-01 wins over 2026-06-01 although it is listed second. List
// order decides only between equal starts. When every row has ended and none is to come, the first
// row still supplies the price, "p-a", even though "b" ended later.
INSTANTIATE_TEST_SUITE_P(
    Rules, InForceTest,
    ::testing::Values(
        InForceCase{"StartOnTheDayIsInForceNotUpcoming", {row("a", "2026-01-01"), row("b", "2026-03-01")},
                    "2026-03-01", "p-b", std::nullopt},
        InForceCase{"EndOnTheDayStillInForce", {row("a", "2026-01-01", "2026-03-01"), row("b", "2026-03-02")},
                    "2026-03-01", "p-a", "p-b"},
        InForceCase{"NoStartLosesToADatedStartedRow", {row("dated", "2026-01-01"), row("open", std::nullopt)},
                    "2026-02-01", "p-dated", std::nullopt},
        InForceCase{"NoStartAloneIsInForce", {row("open", std::nullopt), row("later", "2026-09-01")}, "2026-02-01",
                    "p-open", "p-later"},
        InForceCase{"EqualStartsTheEarlierRowIsInForce", {row("first", "2026-01-01"), row("second", "2026-01-01")},
                    "2026-02-01", "p-first", std::nullopt},
        InForceCase{"EqualFutureStartsTheEarlierRowIsNext",
                    {row("now", std::nullopt), row("x", "2026-05-01"), row("y", "2026-05-01")}, "2026-02-01", "p-now",
                    "p-x"},
        InForceCase{"EmptyTextsAreOpenBounds", {row("a", "", "")}, "2026-02-01", "p-a", std::nullopt},
        InForceCase{"AllEndedNoFutureTheFirstRowCounts",
                    {row("a", "2025-01-01", "2025-02-01"), row("b", "2025-03-01", "2025-04-01")}, "2026-01-01", "p-a",
                    std::nullopt},
        InForceCase{"OnlyFutureRows", {row("a", "2026-06-01"), row("b", "2026-05-01")}, "2026-01-01", std::nullopt,
                    "p-b"}),
    [](const auto& info) { return info.param.name; });

TEST(PriceReaderTest, OnlyFutureRowsTakeTheNextRowsCurrencyAndEndedRowsShowTheirManualFlag) {
  // With nothing in force the currency has to come from the upcoming row. EUR differs from the
  // helper's USD so that a fixed default would be noticed.
  Row future = row("f", "2026-06-01");
  future.currency = "EUR";
  TerritoryPrice price = PriceReader::inForce("USA", PriceReader::groupByTerritory({future}), "2026-01-01", true);
  EXPECT_EQ(price, (TerritoryPrice{"USA", "EUR", std::nullopt, std::nullopt, TerritoryPrice::Upcoming{"p-f", "2026-06-01"}}));

  // A row that ended in 2025 is the only one, so it still supplies 1.99 in 2026, together with its
  // own manual flag, false.
  Row ended = row("e", "2025-01-01", "2025-02-01", "1.99", /*manual=*/false);
  price = PriceReader::inForce("USA", PriceReader::groupByTerritory({ended}), "2026-01-01", true);
  EXPECT_EQ(price, (TerritoryPrice{"USA", "USD", "1.99", false, std::nullopt}));
  // Same row, but the caller does not ask for the flag: it is then absent, which differs from
  // being present and false.
  price = PriceReader::inForce("USA", PriceReader::groupByTerritory({ended}), "2026-01-01", false);
  EXPECT_FALSE(price.manual.has_value());
}

TEST(PriceReaderTest, CurrentPricesSortByTerritoryAndDropRowsWithoutTerritory) {
  Row usa = row("u", "2026-01-01");
  Row aus = row("a", "2026-01-01");
  aus.territory = "AUS";
  Row none = row("n", "2026-01-01");
  none.territory = "";
  // The rows go in as USA, none, AUS, so the expected order can come only from sorting. The size
  // check stops the test before the indexing below could run past the end.
  std::vector<TerritoryPrice> prices = PriceReader::currentPrices({usa, none, aus}, "2026-02-01", false);
  ASSERT_EQ(prices.size(), 2u);
  EXPECT_EQ(prices[0].territory, "AUS");
  EXPECT_EQ(prices[1].territory, "USA");
  EXPECT_THAT(PriceReader::currentPrices({}, "2026-02-01", false), IsEmpty());
  // Grouping keeps the rows without territory as a group of their own.
  EXPECT_EQ(PriceReader::groupByTerritory({usa, none, aus}).at("").size(), 1u);
}

TEST(PriceReaderTest, USAPriceText) {
  auto entry = [](std::string territory, std::optional<std::string> price) {
    return TerritoryPrice{std::move(territory), "USD", std::move(price), std::nullopt, std::nullopt};
  };
  // The USA entry wins although AUS comes first in the list.
  EXPECT_EQ(PriceReader::usaPriceText({entry("AUS", "1.49"), entry("USA", "0.99")}), "0.99");
  // A USA entry without a price settles the answer as absent; the AUS price must not stand in for
  // it.
  EXPECT_EQ(PriceReader::usaPriceText({entry("AUS", "1.49"), entry("USA", std::nullopt)}), std::nullopt);
  // Only when there is no USA entry does another territory count, and one without a price is
  // passed over: AUS has none, so DEU gives 0.99.
  EXPECT_EQ(PriceReader::usaPriceText({entry("AUS", std::nullopt), entry("DEU", "0.99")}), "0.99");
  EXPECT_EQ(PriceReader::usaPriceText({}), std::nullopt);
}

TEST(PriceReaderTest, TerritoryPriceJSONLeavesAbsentMembersOutAndReadsBack) {
  TerritoryPrice full{"USA", "USD", "4.99", true, TerritoryPrice::Upcoming{"5.99", "2026-05-01"}};
  // Compares the exact text, so the order of the keys is part of what is tested.
  EXPECT_EQ(full.toJSON().compact(),
            R"({"territory":"USA","currency":"USD","price":"4.99","manual":true,"upcoming":{"price":"5.99","start_date":"2026-05-01"}})");
  EXPECT_EQ(api::decode<TerritoryPrice>(full.toJSON().compact()), full);
  // An upcoming entry may lack its price, but its start date is required, as is the territory of
  // the whole record. The two decodes at the end each leave out one of these and must throw.
  TerritoryPrice bare{"DEU", std::nullopt, std::nullopt, std::nullopt, TerritoryPrice::Upcoming{std::nullopt, "2026-05-01"}};
  EXPECT_EQ(bare.toJSON().compact(), R"({"territory":"DEU","upcoming":{"start_date":"2026-05-01"}})");
  EXPECT_THROW(api::decode<TerritoryPrice>(R"({"currency":"USD"})"), api::DecodingError);
  EXPECT_THROW(api::decode<TerritoryPrice>(R"({"territory":"USA","upcoming":{"price":"1"}})"), api::DecodingError);
}

class PriceReads : public PricingTest {};

TEST_F(PriceReads, SubscriptionRowsTakeLinkedPointAndTerritoryFromIncluded) {
  // Row "b" is a many-linkage (its first element counts), "c" links nothing, "d" links a point and a
  // territory that are not included, "e" has included attributes that do not fit.
  on(testing::subscriptionPricesEndpoint("sub1"), R"({"data":[
    {"type":"subscriptionPrices","id":"a","attributes":{"startDate":"2026-01-01","preserved":true},
     "relationships":{"subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pt1"}},
                      "territory":{"data":{"type":"territories","id":"USA"}}}},
    {"type":"subscriptionPrices","id":"b",
     "relationships":{"subscriptionPricePoint":{"data":[{"type":"subscriptionPricePoints","id":"pt2"},{"type":"x","id":"y"}]},
                      "territory":{"data":[{"type":"territories","id":"DEU"}]}}},
    {"type":"subscriptionPrices","id":"c","attributes":{},
     "relationships":{"subscriptionPricePoint":{"data":null},"territory":{"data":[]}}},
    {"type":"subscriptionPrices","id":"d","attributes":{"startDate":"2026-02-01"},
     "relationships":{"subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"missing"}},
                      "territory":{"data":{"type":"countries","id":"USA"}}}},
    {"type":"subscriptionPrices","id":"e",
     "relationships":{"subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"bad"}},
                      "territory":{"data":{"type":"territories","id":"FRA"}}}}],
   "included":[
    {"type":"subscriptionPricePoints","id":"pt1","attributes":{"customerPrice":"4.99"}},
    {"type":"territories","id":"USA","attributes":{"currency":"USD"}},
    {"type":"subscriptionPricePoints","id":"pt2","attributes":{"customerPrice":"3.99","proceeds":"2.99"}},
    {"type":"territories","id":"DEU","attributes":{"currency":"EUR"}},
    {"type":"subscriptionPricePoints","id":"pt2","attributes":{"customerPrice":"9.99"}},
    {"type":"subscriptionPricePoints","id":"bad","attributes":{"customerPrice":5}},
    {"type":"territories","id":"FRA"}]})");
  // The linked IDs come from the relationships, while price and currency are looked up in
  // "included" by type and ID together. A failed lookup costs only that field: all five rows
  // survive.
  std::vector<Row> rows = PriceReader::subscriptionPrices("sub1", *client, {});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (Row{"a", "pt1", "USA", "USD", "4.99", "2026-01-01", std::nullopt, true, true}));
  // "pt2" is included twice, and the first copy counts: 3.99, not 9.99.
  EXPECT_EQ(rows[1], (Row{"b", "pt2", "DEU", "EUR", "3.99", std::nullopt, std::nullopt, false, true}));
  // A null link and an empty list both read as no link. The point is then absent, but the
  // territory is an empty string.
  EXPECT_EQ(rows[2], (Row{"c", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true}));
  // The territory code is taken from the link's ID whatever its type, yet a "countries" link does
  // not match the included "territories" record, so USD is not picked up.
  EXPECT_EQ(rows[3], (Row{"d", "missing", "USA", std::nullopt, std::nullopt, "2026-02-01", std::nullopt, false, true}));
  // A customerPrice that is a number instead of text leaves the price absent and does not fail the
  // read. FRA is included without attributes and so has no currency.
  EXPECT_EQ(rows[4], (Row{"e", "bad", "FRA", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true}));
}

TEST_F(PriceReads, SubscriptionCurrentPricesLeavePreservedRowsOut) {
  // "kept" starts later than "old" and would win with 2.99 if preserved rows took part; "future"
  // would show up as the upcoming price.
  serveSubscriptionPrices("sub1", {PriceRow{"old", "USA", "4.99", "2025-01-01"},
                                   PriceRow{"kept", "USA", "2.99", "2025-06-01", std::nullopt, /*preserved=*/true},
                                   PriceRow{"future", "USA", "9.99", "2026-09-01", std::nullopt, /*preserved=*/true},
                                   PriceRow{"de", "DEU", "4.49", "2025-01-01", std::nullopt, false, std::nullopt, "EUR"}});
  // The plain read still returns all four rows; preserved rows are dropped only on the way to
  // current prices.
  EXPECT_EQ(PriceReader::subscriptionPrices("sub1", *client, {}).size(), 4u);
  std::vector<TerritoryPrice> prices = PriceReader::subscriptionCurrentPrices("sub1", *client, "2026-01-01", {});
  EXPECT_THAT(prices, ElementsAre(TerritoryPrice{"DEU", "EUR", "4.49", std::nullopt, std::nullopt},
                                  TerritoryPrice{"USA", "USD", "4.99", std::nullopt, std::nullopt}));
}

TEST_F(PriceReads, ScheduleTerritoriesWithManualRowsIgnoreTheirAutomaticRows) {
  // DEU is the telling case: its manual row ended in June 2025 and an open automatic row exists,
  // yet the manual 3.99 is expected. One manual row, even an ended one, is enough to shut out the
  // territory's automatic rows. JPN has no manual row, so its automatic rows supply both 800 now
  // and 900 from March.
  serveAppSchedule("app1",
                   {PriceRow{"m-usa", "USA", "4.99", "2025-01-01"},
                    PriceRow{"m-deu", "DEU", "3.99", "2025-01-01", "2025-06-01", false, std::nullopt, "EUR"}},
                   {PriceRow{"a-usa", "USA", "5.99", std::nullopt},
                    PriceRow{"a-deu", "DEU", "5.49", std::nullopt, std::nullopt, false, std::nullopt, "EUR"},
                    PriceRow{"a-jpn", "JPN", "800", std::nullopt, std::nullopt, false, std::nullopt, "JPY"},
                    PriceRow{"a-jpn2", "JPN", "900", "2026-03-01", std::nullopt, false, std::nullopt, "JPY"}});
  std::vector<TerritoryPrice> prices = PriceReader::appPrices("app1", *client, "2026-01-01", {});
  EXPECT_THAT(prices,
              ElementsAre(TerritoryPrice{"DEU", "EUR", "3.99", true, std::nullopt},  // manual rows all ended
                          TerritoryPrice{"JPN", "JPY", "800", false, TerritoryPrice::Upcoming{"900", "2026-03-01"}},
                          TerritoryPrice{"USA", "USD", "4.99", true, std::nullopt}));
  // Pins three requests in order: the schedule first, because its ID is part of both list paths,
  // then manual and automatic prices.
  EXPECT_THAT(lines(), ElementsAre(testing::getLine(client::Endpoint("/v1/apps/app1/appPriceSchedule")),
                                   testing::getLine(testing::scheduleListEndpoint("/v1/appPriceSchedules/S-app1",
                                                                                  "manualPrices", "appPricePoint")),
                                   testing::getLine(testing::scheduleListEndpoint("/v1/appPriceSchedules/S-app1",
                                                                                  "automaticPrices", "appPricePoint"))));
}

TEST_F(PriceReads, InAppPurchaseWithoutScheduleIsEmptyAfterOneRead) {
  // A null "data" and a missing one both mean that there is no schedule.
  for (const char* body : {R"({"data":null})", R"({})"}) {
    on(client::Endpoint("/v2/inAppPurchases/iap1/relationships/iapPriceSchedule"), body);
    EXPECT_THAT(PriceReader::inAppPurchasePrices("iap1", *client, "2026-01-01", {}), IsEmpty());
  }
  // Two passes made two requests, so neither went on to read a price list.
  EXPECT_EQ(lines().size(), 2u);

  serveIAPSchedule("iap2", {}, {PriceRow{"a", "USA", "0.99", std::nullopt}});
  EXPECT_THAT(PriceReader::inAppPurchasePrices("iap2", *client, "2026-01-01", {}),
              ElementsAre(TerritoryPrice{"USA", "USD", "0.99", false, std::nullopt}));
}

TEST_F(PriceReads, ReadFailuresReachTheCallerUnchanged) {
  transport->on(testing::getLine(client::Endpoint("/v1/apps/app1/appPriceSchedule")),
                cvn::testing::ScriptedAnswer::apiError(404, "NOT_FOUND", "There is no price schedule"));
  // A 404 on the schedule must surface as an error with its status, unlike the in-app purchase
  // answer without a schedule, which gives an empty list.
  api::ASCError error = cvn::testing::caughtASCError([&] { PriceReader::appPrices("app1", *client, "2026-01-01", {}); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::api);
  EXPECT_EQ(error.status(), 404);
  // An identifier that is not one path segment never reaches the network.
  EXPECT_THROW(PriceReader::subscriptionPrices("../apps", *client, {}), api::ASCError);
  // Still the single request of the 404 case above.
  EXPECT_EQ(lines().size(), 1u);
}

}  // namespace
}  // namespace cvn::pricing
