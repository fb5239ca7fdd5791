/*
 * Pins the exact texts and sort numbers of the pricing screen, mostly as literal strings, so a
 * change of wording or format fails here. The functions under test are pure, so the cases need no
 * fixture and can run in any order. Edge cases such as absent, empty and unparsable values stand
 * beside the plain ones.
 */
#include "app/pricing/pricing_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QStringList>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using ::testing::ElementsAre;
using pricing::TerritoryPrice;

TEST(PricingTab, RawValuesAreTheLabelsInSwitchOrder) {
  QStringList titles;
  for (PricingTab tab : allPricingTabs) {
    titles << pricingTabTitle(tab);
    // The round trip also proves the titles distinct, since a repeated title would find the
    // earlier tab.
    EXPECT_EQ(pricingTabNamed(pricingTabTitle(tab)), tab);
  }
  EXPECT_EQ(titles, QStringList({"Purchasing Power", "Current Prices", "Subscriptions", "Verify"}));
  // The label is "Verify", so a difference in case alone is no match.
  EXPECT_EQ(pricingTabNamed("verify"), std::nullopt);
  EXPECT_EQ(pricingTabNamed(""), std::nullopt);
}

TEST(CurrentPriceTexts, PriceNumberReadsTheWholeTextOrGivesMinusOne) {
  struct Case {
    std::optional<std::string> price;
    double number;
  };
  // The -1 cases cover absent and empty text, both spellings of NaN, a space on either side, a
  // decimal comma, a trailing letter and a number too large for a double. "4,99" must not pass as
  // 4, which is where the parser stops.
  const Case cases[] = {
      {"4.99", 4.99}, {"0", 0},         {"1e2", 100},     {"-2.5", -2.5},  {std::nullopt, -1}, {"", -1},
      {"nan", -1},    {"NaN", -1},      {" 4.99", -1},    {"4.99 ", -1},   {"4,99", -1},        {"abc", -1},
      {"4.99x", -1},  {"1e999", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priceNumber(c.price), c.number) << c.price.value_or("(absent)");
  }
}

TEST(CurrentPriceTexts, CellsOfOneTerritory) {
  EXPECT_EQ(priceCellText(std::string("129")), "129");
  EXPECT_EQ(priceCellText(std::nullopt), "unpriced");

  EXPECT_EQ(priceKindText(true), "Custom");
  EXPECT_EQ(priceKindText(false), "Apple automatic");
  EXPECT_EQ(priceKindText(std::nullopt), "");

  EXPECT_EQ(scheduledText(std::nullopt), "");
  EXPECT_EQ(scheduledText(TerritoryPrice::Upcoming{"5.49", "2026-12-18"}), "5.49 from 2026-12-18");
  // An upcoming change without a price still shows its date.
  EXPECT_EQ(scheduledText(TerritoryPrice::Upcoming{std::nullopt, "2026-12-18"}), "? from 2026-12-18");
}

TEST(CurrentPriceTexts, PickerTitles) {
  using Item = pricing::PriceReport::Item;
  // The kind decides here, so the name "Tidewatch" does not appear.
  EXPECT_EQ(currentPriceItemTitle(Item{"app", std::nullopt, "Tidewatch", {}}), "App price");
  EXPECT_EQ(currentPriceItemTitle(Item{"iap", "com.x.charts", "Offshore Charts", {}}), "Offshore Charts (com.x.charts)");
  // An absent product ID leaves the parentheses empty instead of dropping them.
  EXPECT_EQ(currentPriceItemTitle(Item{"iap", std::nullopt, "Tips", {}}), "Tips ()");
}

TEST(SubscriptionToolTexts, RowNameAndCaption) {
  struct Case {
    pricing::PricedItem item;
    QString name;
    QString caption;
  };
  using pricing::PriceKind;
  // The three items are a full one, one with an empty name, whose ID takes the first line as well,
  // and one without a state, whose caption ends after the dot and its space.
  const Case cases[] = {
      {{PriceKind::subscription, "1", "com.x.yearly", "Pro Yearly", "READY_FOR_SALE"}, "Pro Yearly",
       "com.x.yearly · Ready For Sale"},
      {{PriceKind::subscription, "2", "com.x.monthly", "", "MISSING_METADATA"}, "com.x.monthly",
       "com.x.monthly · Missing Metadata"},
      {{PriceKind::subscription, "3", "com.x.weekly", "Weekly", std::nullopt}, "Weekly", "com.x.weekly · "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subscriptionRowName(c.item), c.name);
    EXPECT_EQ(subscriptionRowCaption(c.item), c.caption);
  }
  EXPECT_EQ(equalizeTitle("com.x.yearly"), "Equalize com.x.yearly");
  EXPECT_EQ(matchUSTitle("com.x.yearly"), "Match US price for com.x.yearly");
}

TEST(VerifyTexts, HeaderKindPriceAndResult) {
  // Written out in full, so the market codes and their order are pinned along with the wording.
  EXPECT_EQ(verifyHeaderText(),
            "Reads live prices back and checks sample markets (IND, TUR, BRA, NGA, JPN, ITA, GBR, DEU) against the "
            "purchasing-power rule, independently of the planner.");
  EXPECT_EQ(verifyKindText(pricing::PriceKind::subscription), "Subscription");
  EXPECT_EQ(verifyKindText(pricing::PriceKind::iap), "In-app purchase");
  // Kinds other than subscription share one text, the app's own price included.
  EXPECT_EQ(verifyKindText(pricing::PriceKind::app), "In-app purchase");

  EXPECT_EQ(usPriceNumber(4.99), 4.99);
  EXPECT_EQ(usPriceNumber(std::nullopt), -1);
  EXPECT_EQ(usPriceNumber(std::numeric_limits<double>::quiet_NaN()), -1);
  // The locale is fixed, so the expected text does not depend on the machine's settings.
  EXPECT_EQ(usPriceCellText(4.99, "en_US"), "$4.99");
  EXPECT_EQ(usPriceCellText(std::nullopt, "en_US"), "");

  EXPECT_EQ(verifyResultText({}), "Correct");
  // The order of the issues is kept and each is shown unchanged.
  EXPECT_EQ(verifyResultText({"IND 0.95>0.40", "NGA missing"}), "IND 0.95>0.40; NGA missing");
}

}  // namespace
}  // namespace cvn::app
