/*
 * Checks the built-in price tables, the look-ups over them and the parser that reads them. The
 * table tests compare the data with counts, prices and tiers written out here, and with a United
 * States ladder rebuilt from a rule by usCents. The identifier test goes through encoding and
 * decoding, and the parser test uses a small text of its own with broken and repeated lines.
 * Several expectations lean on one layout fact: a tier number has the same price on a territory's
 * in-app and subscription ladders.
 */
#include "core/demo/demo_prices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/api/price_point_id.h"
#include "core/demo/demo_prices_internal.h"

namespace cvn::demo {
namespace {

using pricing::PriceKind;
namespace P = DemoPrices;

const P::Tables& tables() { return P::tables(); }

// The United States ladder as the rule gives it, in cents.
std::vector<long> usCents() {
  // Gives 11 prices below one dollar, 9 * 13 = 117 up to 9.99, 40 * 5 = 200 up to 49.99, 50 * 3 =
  // 150 up to 99.99, and 100 itself: 479 in all. The position in this list plus 10000 is the tier.
  std::vector<long> cents{0, 29, 39, 49, 59, 69, 79, 89, 90, 95, 99};
  for (long d = 1; d <= 9; ++d) {
    for (long c : {0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 90, 95, 99}) cents.push_back(d * 100 + c);
  }
  for (long d = 10; d <= 49; ++d) {
    for (long c : {0, 49, 90, 95, 99}) cents.push_back(d * 100 + c);
  }
  for (long d = 50; d <= 99; ++d) {
    for (long c : {0, 90, 99}) cents.push_back(d * 100 + c);
  }
  cents.push_back(10000);
  return cents;
}

TEST(DemoPricesTest, TextHasTheTablesShape) {
  ASSERT_EQ(tables().ladders.size(), 86u);
  ASSERT_EQ(tables().territories.size(), 175u);
  // The first 43 ladders are for in-app purchases, and ladder 43 + k is the subscription partner
  // of ladder k.
  for (std::size_t k = 0; k < 43; ++k) {
    const P::Ladder& iap = tables().ladders[k];
    const P::Ladder& subscription = tables().ladders[43 + k];
    SCOPED_TRACE(k);
    EXPECT_EQ(iap.first, 10000);
    EXPECT_EQ(iap.prices.front(), 0);
    EXPECT_EQ(subscription.first, 10001);
    // The subscription ladder is the in-app one without its zero price. As it also starts one tier
    // later, tier 10010 is entry 10 of the one and entry 9 of the other, with the same price.
    EXPECT_EQ(subscription.prices, std::vector<double>(iap.prices.begin() + 1, iap.prices.end()));
    for (std::size_t i = 1; i < iap.prices.size(); ++i) ASSERT_LT(iap.prices[i - 1], iap.prices[i]) << i;
  }
  // Every territory's two ladders are a pair, and the currencies share ladders as they should.
  std::map<std::string, std::int64_t> ladderOfCurrency;
  for (const auto& [code, territory] : tables().territories) {
    SCOPED_TRACE(code);
    EXPECT_EQ(territory.subscription, territory.iap + 43);
    // emplace keeps the first territory's ladder for a currency, so each later territory of that
    // currency is compared with it.
    auto [it, inserted] = ladderOfCurrency.emplace(territory.currency, territory.iap);
    EXPECT_EQ(it->second, territory.iap) << "one ladder per currency";
  }
  // The size is checked before the look-ups with [], which would add an entry for a missing
  // currency.
  EXPECT_EQ(ladderOfCurrency.size(), 43u);
  EXPECT_EQ(ladderOfCurrency["USD"], 0);
  EXPECT_EQ(ladderOfCurrency["EUR"], 3);
  std::map<std::string, int> territoriesOfCurrency;
  for (const auto& [code, territory] : tables().territories) ++territoriesOfCurrency[territory.currency];
  EXPECT_EQ(territoriesOfCurrency["USD"], 109);
  EXPECT_EQ(territoriesOfCurrency["EUR"], 25);
}

TEST(DemoPricesTest, LaddersHaveTheirCurrencysCountAndRange) {
  struct Row {
    std::int64_t index;
    const char* currency;
    const char* territory;
    std::size_t count;
    double lowest;
    double highest;
  };
  // `count` includes the zero price at entry 0, so `lowest` is compared with entry 1.
  const std::vector<Row> rows = {
      {0, "USD", "USA", 479, 0.29, 100},       {1, "AED", "ARE", 456, 0.99, 364.99},
      {3, "EUR", "AUT", 446, 0.29, 89},        {7, "CLP", "CHL", 475, 190, 97990},
      {11, "DKK", "DNK", 254, 3, 670},         {12, "EGP", "EGY", 651, 2.99, 5599.99},
      {13, "GBP", "GBR", 404, 0.29, 75},       {16, "IDR", "IDN", 560, 3000, 1809000},
      {19, "JPY", "JPN", 493, 50, 15400},      {35, "SGD", "SGP", 527, 0.48, 127.98},
      {41, "VND", "VNM", 477, 5000, 2549000},  {42, "ZAR", "ZAF", 498, 3.99, 1659.99},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.currency);
    const P::Territory& territory = tables().territories.at(row.territory);
    EXPECT_EQ(territory.currency, row.currency);
    EXPECT_EQ(territory.iap, row.index);
    const P::Ladder& ladder = tables().ladders[static_cast<std::size_t>(row.index)];
    EXPECT_EQ(ladder.prices.size(), row.count);
    EXPECT_DOUBLE_EQ(ladder.prices[1], row.lowest);
    EXPECT_DOUBLE_EQ(ladder.prices.back(), row.highest);
  }
  // Price points of one in-app purchase and of one subscription over every territory.
  std::size_t iapPoints = 0;
  std::size_t subscriptionPoints = 0;
  for (const auto& [code, territory] : tables().territories) {
    iapPoints += P::ladder(PriceKind::iap, code)->prices.size();
    subscriptionPoints += P::ladder(PriceKind::subscription, code)->prices.size();
  }
  // The two totals differ by 175, the one zero price that each territory's subscription ladder
  // lacks.
  EXPECT_EQ(iapPoints, 82'858u);
  EXPECT_EQ(subscriptionPoints, 82'683u);
}

TEST(DemoPricesTest, UnitedStatesLadderFollowsTheRule) {
  const std::vector<long> expected = usCents();
  const P::Ladder& usa = *P::ladder(PriceKind::iap, "USA");
  ASSERT_EQ(usa.prices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compared in whole cents, since a price such as 0.29 has no exact double.
    EXPECT_EQ(std::lround(usa.prices[i] * 100), expected[i]) << "tier " << 10000 + i;
  }
  // 9.99 follows 11 entries below one dollar and 8 * 13 = 104 for one to eight dollars, and is
  // entry 12 of its own dollar: 11 + 104 + 12 = 127, hence tier 10127.
  EXPECT_EQ(P::usaTier(PriceKind::iap, 9.99), 10127);
  EXPECT_EQ(P::usaTier(PriceKind::iap, 49.99), 10327);
  EXPECT_EQ(P::usaTier(PriceKind::iap, 100), 10478);
}

TEST(DemoPricesTest, EqualizationsHoldTheTellingRows) {
  const auto& lines = tables().equalizations;
  // By the United States ladder these are 0.99, 1.99, 19.99, 2.99, 29.99, 3.99, 4.99, 49.99 and
  // 9.99. Their order has no effect, because each is looked up by key.
  const std::vector<std::int64_t> iapTiers{10010, 10023, 10177, 10036, 10227, 10049, 10062, 10327, 10127};
  const std::vector<std::int64_t> subscriptionTiers{10177, 10036, 10227, 10049, 10277, 10062};
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at("iap").size(), iapTiers.size());
  EXPECT_EQ(lines.at("subscription").size(), subscriptionTiers.size());
  for (const auto& [kind, tiers] : {std::pair{std::string("iap"), iapTiers}, std::pair{std::string("subscription"), subscriptionTiers}}) {
    const PriceKind priceKind = kind == "iap" ? PriceKind::iap : PriceKind::subscription;
    for (std::int64_t usaTier : tiers) {
      SCOPED_TRACE(kind + " " + std::to_string(usaTier));
      const auto& pairs = lines.at(kind).at(usaTier);
      // All 175 territories but the United States, whose own tier is the key of the row.
      EXPECT_EQ(pairs.size(), 174u);
      EXPECT_FALSE(pairs.contains("USA"));
      for (const auto& [code, tier] : pairs) {
        // Tests that the optional holds a price, not that the price differs from zero.
        ASSERT_TRUE(P::ladder(priceKind, code)->price(tier)) << code << " tier " << tier << " is not on its ladder";
      }
      // A subscription line carries the pairs of the in-app line of the same United States tier.
      if (kind == "subscription" && lines.at("iap").contains(usaTier)) {
        // Five of the six subscription tiers reach this line; 10277 has no in-app row to compare
        // with.
        EXPECT_EQ(pairs, lines.at("iap").at(usaTier));
      }
    }
  }

  // One equalization written out: the United States tier, the territory's equalized tier and the
  // price that tier stands for there.
  struct Telling {
    const char* kind;
    std::int64_t usaTier;
    const char* territory;
    std::int64_t tier;
    double price;
  };
  const std::vector<Telling> rows = {
      {"iap", 10010, "JPN", 10011, 150},    {"iap", 10010, "GBR", 10010, 0.99},   {"iap", 10010, "DEU", 10010, 0.99},
      {"iap", 10010, "ARE", 10008, 2.99},   {"iap", 10023, "JPN", 10026, 300},    {"iap", 10023, "ARE", 10025, 7.99},
      {"iap", 10062, "JPN", 10076, 800},    {"iap", 10062, "DEU", 10075, 5.99},   {"iap", 10062, "ARE", 10066, 19.99},
      {"iap", 10127, "JPN", 10146, 1500},   {"iap", 10127, "ARE", 10134, 39.99},  {"iap", 10327, "JPN", 10376, 8000},
      {"iap", 10327, "DEU", 10357, 59.99},  {"iap", 10327, "ARE", 10401, 199.99}, {"subscription", 10277, "JPN", 10316, 6000},
      {"subscription", 10277, "GBR", 10277, 39.99}, {"subscription", 10277, "DEU", 10302, 44.99},
      {"subscription", 10277, "ARE", 10344, 149.99},
  };
  for (const Telling& row : rows) {
    SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(row.usaTier) + " " + row.territory);
    EXPECT_EQ(lines.at(row.kind).at(row.usaTier).at(row.territory), row.tier);
    // Read from the in-app ladder for subscription rows too, which works because both ladders give
    // a tier the same price.
    EXPECT_DOUBLE_EQ(*P::ladder(PriceKind::iap, row.territory)->price(row.tier), row.price);
  }
}

TEST(DemoPricesTest, LooksUpLaddersAndUnitedStatesTiers) {
  EXPECT_EQ(P::usaTier(PriceKind::iap, 0), 10000);
  // Subscription ladders start above the zero price, so zero finds no tier there.
  EXPECT_EQ(P::usaTier(PriceKind::subscription, 0), std::nullopt);
  EXPECT_EQ(P::usaTier(PriceKind::app, 0.99), 10010);
  // 0.9905 is 0.0005 away from 0.99 and within the tolerance; 0.992 on the next line is 0.002 away
  // and outside it.
  EXPECT_EQ(P::usaTier(PriceKind::iap, 0.9905), 10010);
  EXPECT_EQ(P::usaTier(PriceKind::iap, 0.992), std::nullopt);
  EXPECT_EQ(P::usaTier(PriceKind::subscription, 0.99), 10010);

  // Japan's in-app ladder is 19, so its subscription ladder is 19 + 43 = 62. Comparing addresses
  // also shows that the look-up returns the shared table and not a copy.
  EXPECT_EQ(P::ladder(PriceKind::subscription, "JPN"), &tables().ladders[62]);
  EXPECT_EQ(P::ladder(PriceKind::app, "JPN"), &tables().ladders[19]);
  EXPECT_EQ(P::ladder(PriceKind::iap, "XYZ"), nullptr);

  const P::Ladder& japan = *P::ladder(PriceKind::iap, "JPN");
  EXPECT_EQ(japan.price(9999), std::nullopt);
  EXPECT_EQ(japan.price(10000), 0);
  EXPECT_EQ(japan.price(japan.last() + 1), std::nullopt);
  // Subtracting the first tier from INT64_MIN would overflow, so this needs the range test to come
  // before any subtraction.
  EXPECT_EQ(japan.price(INT64_MIN), std::nullopt);
  EXPECT_EQ(japan.price(INT64_MAX), std::nullopt);
}

TEST(DemoPricesTest, PricePointIdentifiersReadBack) {
  for (const auto& [subject, territory, tier] :
       {std::tuple{"6741000201", "JPN", 10146}, std::tuple{"1", "USA", 10000}, std::tuple{"ab", "GBR", 10403}}) {
    const std::string id = P::pricePointID(subject, territory, tier);
    EXPECT_FALSE(id.ends_with('=')) << id;
    // Pins the exact JSON, including the order of the keys and the tier written as a string.
    EXPECT_EQ(api::PricePointID::parse(id)->json,
              std::string(R"({"s":")") + subject + R"(","t":")" + territory + R"(","p":")" + std::to_string(tier) + "\"}");
    auto decoded = P::decodePricePointID(id, PriceKind::iap);
    ASSERT_TRUE(decoded) << id;
    EXPECT_EQ(decoded->territory, territory);
    EXPECT_EQ(decoded->tier, tier);
    // Exact equality holds because both sides read the same stored double.
    EXPECT_EQ(decoded->price, *P::ladder(PriceKind::iap, territory)->price(tier));
  }
  // The free tier is only on in-app ladders.
  EXPECT_FALSE(P::decodePricePointID(P::pricePointID("1", "USA", 10000), PriceKind::subscription));

  // Well-formed identifiers that must still fail: one has a tier that is no integer, the next a
  // territory outside the table. In the list below, 10479 is one past the last United States tier.
  api::PricePointID fractional{R"({"s":"1","t":"USA","p":"10010.5"})", "", "", ""};
  api::PricePointID unknownTerritory{R"({"s":"1","t":"XYZ","p":"10010"})", "", "", ""};
  for (const std::string& id : {fractional.encoded(), unknownTerritory.encoded(), P::pricePointID("1", "USA", 10479),
                                std::string("not base64!"), std::string("e30")}) {
    EXPECT_FALSE(P::decodePricePointID(id, PriceKind::iap)) << id;
  }
}

TEST(DemoPricesTest, ParserSkipsWhatItCannotReadAndKeepsTheLaterLine) {
  const P::Tables parsed = P::parse(
      "L 10000 0,1,2\n"
      "\n"
      "X anything at all\n"
      "L 10000\n"              // too few words
      "L 10000 1,x\n"          // a price that does not read
      "L +10001  1.5,1.799e+06,,3\n"
      "T USA USD 0 1\n"
      "T USA USD 1 0 extra words\n"
      "T GBR GBP 0\n"          // too few words
      "E iap 10001 USA:10001,GBR:10002\n"
      "E iap 10001 USA:10002\n"
      "E iap 10002 USA\n");    // a pair without a tier
  // Only the first and the "+10001" line survive. The latter also shows that an empty piece
  // between commas is dropped and that exponents are read.
  ASSERT_EQ(parsed.ladders.size(), 2u);
  EXPECT_EQ(parsed.ladders[1].first, 10001);
  EXPECT_EQ(parsed.ladders[1].prices, (std::vector<double>{1.5, 1'799'000, 3}));
  ASSERT_EQ(parsed.territories.size(), 1u);
  // The second "USA" line replaces the first, and its extra words do no harm.
  EXPECT_EQ(parsed.territories.at("USA").iap, 1);
  // The line for 10002 is dropped whole because of its one pair without a tier, so 10001 is the
  // single entry.
  EXPECT_EQ(parsed.equalizations.at("iap").size(), 1u);
  // The later line replaces the whole set of pairs instead of merging with it, so "GBR" is gone.
  EXPECT_EQ(parsed.equalizations.at("iap").at(10001), (std::map<std::string, std::int64_t>{{"USA", 10002}}));

  EXPECT_EQ(P::parseInteger("+12"), 12);
  EXPECT_EQ(P::parseInteger("-12"), -12);
  EXPECT_EQ(P::parseInteger("9223372036854775807"), INT64_MAX);
  // The long number is one past INT64_MAX; the others lack digits, have two signs or hold
  // characters that do not belong in an integer.
  for (const char* bad : {"", "+", "+-1", "1.0", "12a", "9223372036854775808", " 1"}) {
    EXPECT_EQ(P::parseInteger(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace cvn::demo
