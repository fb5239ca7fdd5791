/*
 * Checks the pricing arithmetic against small cases that can be worked by hand, most of them at
 * the edge of a rule. Most cases pair the built-in factors with a few made-up exchange rates, so a
 * level, a target and the choice of a ladder point follow from numbers in the test itself. Absent
 * results are compared with nullopt, since the arithmetic reports what it cannot compute that way.
 * The last tests cover the reading of price texts and the JSON form of a ladder point.
 */
#include "core/pricing/ppp_math.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include "core/api/decoding.h"
#include "core/pricing/price_text.h"
#include "testing/comma_locale.h"

namespace cvn::pricing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The sizes catch an entry lost or added that the samples do not name, and the exact comparisons
// fail on a factor that was rounded.
TEST(PPPTableTest, BuiltInTablesHoldEveryEntryVerbatim) {
  const auto& factors = PPPTable::factors();
  EXPECT_EQ(factors.size(), 200u);
  EXPECT_EQ(PPPMath::currencyOverrides().size(), 112u);
  EXPECT_EQ(PPPMath::publishedLevels().size(), 20u);
  EXPECT_EQ(PPPTable::asOf(), "2026-10-08");

  EXPECT_EQ(factors.at("USA"), 1.0);
  EXPECT_EQ(factors.at("ABW"), 1.3358003334369);
  EXPECT_EQ(factors.at("DEU"), 0.709983);
  EXPECT_EQ(factors.at("IRN"), 147937.809998602);
  EXPECT_EQ(factors.at("TWN"), 13.655);
  EXPECT_EQ(factors.at("ZWE"), 14.8477864567247);
  EXPECT_EQ(PPPMath::currencyOverrides().at("AFG"), "AFN");
  EXPECT_EQ(PPPMath::currencyOverrides().at("ECU"), "USD");
  EXPECT_EQ(PPPMath::currencyOverrides().at("SRB"), "RSD");
  EXPECT_EQ(PPPMath::publishedLevels().at("CHE"), 1.2);
  EXPECT_EQ(PPPMath::publishedLevels().at("IND"), 0.21);
  // Five territories have a currency override but no factor, so never a level.
  for (const char* territory : {"AIA", "MSR", "VEN", "VGB", "YEM"}) {
    EXPECT_TRUE(PPPMath::currencyOverrides().contains(territory));
    EXPECT_FALSE(factors.contains(territory)) << territory;
  }
}

// Rates passed in replace the defaults whole, so math({}) can convert US dollars alone. At 2 units
// per dollar, XXX makes a ladder price worth half its number.
PPPMath math(std::map<std::string, double> fx = {{"EUR", 0.92}, {"INR", 83.0}, {"XXX", 2.0}}) {
  return PPPMath{PPPTable::factors(), std::move(fx)};
}

TEST(PPPMathTest, RatesAndLevels) {
  EXPECT_EQ(math({}).rate("USD"), 1.0);
  // Level divides by the rate, so a zero or negative entry has to count as missing.
  EXPECT_EQ(math({{"EUR", 0}, {"GBP", -1}}).rate("EUR"), std::nullopt);
  EXPECT_EQ(math({{"EUR", 0}, {"GBP", -1}}).rate("GBP"), std::nullopt);
  EXPECT_EQ(math().rate("JPY"), std::nullopt);

  EXPECT_DOUBLE_EQ(*math().level("DEU", "EUR"), 0.709983 / 0.92);
  EXPECT_EQ(math({}).level("DEU", "EUR"), std::nullopt);
  // Ecuador's factor is counted in US dollars, whatever store currency is passed.
  EXPECT_EQ(math({}).level("ECU", "EUR"), 0.425220703426529);
  EXPECT_EQ(math({}).level("USA", "USD"), 1.0);
  EXPECT_EQ(math().level("ATA", "USD"), std::nullopt);  // no factor

  struct Bound {
    double factor;
    std::optional<double> level;
  };
  // AAA has no currency override and the dollar rate is 1, so the level equals the factor and the
  // bounds are tested directly.
  for (Bound b : {Bound{0.05, 0.05}, Bound{2, 2}, Bound{2.0001, std::nullopt}, Bound{0.0499, std::nullopt},
                  Bound{0, std::nullopt}, Bound{-1, std::nullopt}}) {
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((PPPMath{{{"AAA", b.factor}}, {}}.level("AAA", "USD")), b.level) << b.factor;
  }

  EXPECT_DOUBLE_EQ(*math().target(4.99, 0.5, "EUR"), 4.99 * 0.5 * 0.92);
  EXPECT_DOUBLE_EQ(*math().target(4.99, 0.5, "USD"), 4.99 * 0.5);
  EXPECT_EQ(math().target(4.99, 0.5, "JPY"), std::nullopt);
}

struct NearestCase {
  std::string name;
  std::vector<double> prices;
  std::string currency;
  double target;
  std::optional<std::size_t> chosen;  // index into prices
};

class NearestPointTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestPointTest, ChoosesOutsideTheSubDollarBand) {
  const NearestCase& c = GetParam();
  std::vector<LadderPoint> ladder;
  // Ids numbered by position let the comparison tell which point was chosen.
  for (std::size_t i = 0; i < c.prices.size(); ++i) ladder.push_back(LadderPoint{"p" + std::to_string(i), c.prices[i]});
  std::optional<LadderPoint> point = math().nearestPoint(ladder, c.currency, c.target);
  if (!c.chosen) {
    EXPECT_EQ(point, std::nullopt);
  } else {
    EXPECT_EQ(point, ladder[*c.chosen]);
  }
}

// The band is applied before distance: 1.78 XXX equals its target but is worth 0.89 dollars, under
// 0.90, so 1.90 is chosen. Each name becomes part of a test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ladders, NearestPointTest,
    ::testing::Values(
        NearestCase{"USDKeeps099And199Drops049", {0.49, 0.99, 1.99}, "USD", 0.5, 1},
        NearestCase{"OtherCurrencyKeeps095DropsNearly089", {1.90, 1.78}, "XXX", 1.78, 0},  // 0.95 and 0.89 US dollars
        NearestCase{"ZeroAndTenCentsStay", {0, 0.20, 0.4}, "XXX", 0.3, 1},                 // 0.20 is 0.10 dollars
        NearestCase{"MissingRateComparesAsDollars", {0.5, 0.95}, "JPY", 0.5, 1},
        NearestCase{"EqualDistanceTheEarlierPoint", {3.5, 1.5, 2.5}, "USD", 2, 1},
        NearestCase{"AllInTheBand", {0.3, 0.5}, "USD", 0.4, std::nullopt},
        NearestCase{"EmptyLadder", {}, "USD", 1, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PPPMathTest, WarningsAreWrittenWithADecimalPointWhateverTheLocale) {
  const std::string previous = cvn::testing::switchToCommaLocale();
  const PPPMath m = math();
  EXPECT_THAT(m.warnings("IND", 0.25, 2, 4), IsEmpty());  // about 19% from the published 0.21
  EXPECT_THAT(m.warnings("IND", 0.26, 2, 4), ElementsAre("level 0.26 vs published 0.21"));
  // 0.99 of 5 is 19.8%, above the 15% limit, so the discount warning stays away.
  EXPECT_THAT(m.warnings("ATA", 5, 0.99, 5), ElementsAre("$0.99 is low enough to invite storefront arbitrage"));
  EXPECT_THAT(m.warnings("ATA", 5, 0.99, 4.99), IsEmpty());
  EXPECT_THAT(m.warnings("ATA", 5, 0.12, 1), ElementsAre("88% discount off the US price"));
  // With a US price of 0 there is no discount to work out.
  EXPECT_THAT(m.warnings("ATA", 5, 0.59, 0), IsEmpty());
  // All three limits are crossed: 0.31 is about 29% above 0.24, 0.60 is under a dollar, and 0.6 of
  // 5 is 12%.
  EXPECT_THAT(m.warnings("TUR", 0.31, 0.6, 5),
              ElementsAre("level 0.31 vs published 0.24", "$0.60 is low enough to invite storefront arbitrage",
                          "88% discount off the US price"));
  EXPECT_EQ(readPrice("4.99"), 4.99);
  // The locale belongs to the whole process, so later tests would inherit the comma. A failed
  // EXPECT does not leave the test, so this line is still reached.
  if (!previous.empty()) std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(PriceTextTest, ReadsWholeFiniteDecimalTextsOnly) {
  EXPECT_EQ(readPrice("0.99"), 0.99);
  EXPECT_EQ(readPrice("+1.5"), 1.5);
  EXPECT_EQ(readPrice("-2"), -2.0);
  EXPECT_EQ(readPrice("1e3"), 1000.0);
  // Common number parsers take several of these, such as nan, inf, hexadecimal or a leading space.
  for (const char* bad : {"", " 1", "1 ", "4,99", "nan", "NaN", "inf", "-infinity", "+-1", "++1", "0x10", "1.2.3"}) {
    EXPECT_EQ(readPrice(bad), std::nullopt) << bad;
  }
}

TEST(LadderPointTest, JSONHasExactlyIdAndPrice) {
  LadderPoint point{"eyJzIjoiMSJ9", 4.99};
  EXPECT_EQ(point.toJSON().compact(), R"({"id":"eyJzIjoiMSJ9","price":4.99})");
  EXPECT_EQ(api::decode<LadderPoint>(point.toJSON().compact()), point);
  EXPECT_THROW(api::decode<LadderPoint>(R"({"id":"x"})"), api::DecodingError);
  EXPECT_THROW(api::decode<LadderPoint>(R"({"id":"x","price":"4.99"})"), api::DecodingError);
}

}  // namespace
}  // namespace cvn::pricing
