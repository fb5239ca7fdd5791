/*
 * Checks the request rules from outside: how a kind is chosen, which refusal comes first and with
 * what exact text, where the price limits lie, and how trials and display names are read. Most
 * tests start from a request that passes on price and then spoil one or more fields. Refusals are
 * compared as whole messages or by their opening words, so rewording an error in the checked code
 * means changing the expectations here.
 */
#include "core/products/add_product.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/products/product_actions.h"
#include "testing/caught_asc_error.h"

namespace cvn::products {
namespace {

using AddProduct::Kind;
using AddProduct::Request;
using pricing::PriceKind;

// The price of 4.99 and the absent trial pass their checks, so a test sees a price or trial
// refusal only after setting that field itself. The values are positional and must follow the
// field order of Request.
Request request(std::string productID, std::optional<std::string> type = std::nullopt,
                std::optional<std::string> period = std::nullopt) {
  return Request{std::move(productID), 4.99, std::move(type), std::move(period), std::nullopt, false, false,
                 api::Platform::iOS};
}

// Goes through checkRequest rather than resolveKind, so the order between kind, price and trial
// checks is tested too.
std::string refusal(const Request& r) {
  return cvn::testing::caughtASCError([&] { AddProduct::checkRequest(r); }).errorDescription();
}

// Expected kinds are compared member by member through the defaulted equality, so a stray period
// or type also fails a test.
const Kind monthly{PriceKind::subscription, std::nullopt, "ONE_MONTH"};
const Kind yearly{PriceKind::subscription, std::nullopt, "ONE_YEAR"};
const Kind weekly{PriceKind::subscription, std::nullopt, "ONE_WEEK"};
const Kind consumable{PriceKind::iap, "CONSUMABLE", std::nullopt};
const Kind nonConsumable{PriceKind::iap, "NON_CONSUMABLE", std::nullopt};

TEST(ResolveKindTest, TypeThenPeriodThenTheWordsOfTheProductID) {
  struct Case {
    Request request;
    Kind expected;
  };
  // The rows go from an explicit type, through an explicit period, to the ID alone. Several rows
  // hold two competing hints to pin down which one wins.
  const std::vector<Case> cases = {
      {request("com.x.pro", "Consumable"), consumable},
      {request("com.x.pro", "NON-CONSUMABLE"), nonConsumable},
      {request("com.x.pro", "nonconsumable"), nonConsumable},
      {request("com.x.pro", "non_consumable"), nonConsumable},
      {request("com.x.pro", "SUB", "weekly"), weekly},
      {request("com.x.pro.Annual", "subscription"), yearly},  // the period from the ID
      {request("com.x.yearly", std::nullopt, "Monthly"), monthly},  // the period word beats the ID
      {request("com.x.coins", "consumable", "weekly"), Kind{PriceKind::iap, "CONSUMABLE", "ONE_WEEK"}},
      {request("com.x.lifetime.monthly"), monthly},  // period words are tried before "lifetime"
      {request("com.x.weekly.yearly"), yearly},      // the order of the words, not their place in the ID
      {request("com.x.LIFETIME"), nonConsumable},
      {request("com.x.forever"), nonConsumable},
      {request("com.x.pro.annual"), yearly},
      {request("com.x.weekly"), weekly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddProduct::resolveKind(c.request), c.expected)
        << c.request.productID << " " << c.request.type.value_or("-") << " " << c.request.period.value_or("-");
  }
}

TEST(CheckRequestTest, RefusalsComeInOrderWithTheirTexts) {
  // Type, period and price are all wrong here, and only the type may be reported. "Bundle" comes
  // back lower-cased, while a bad period is quoted as it was given.
  Request badTypeNoPrice = request("com.x.pro", "Bundle", "Fortnightly");
  badTypeNoPrice.price = std::nullopt;
  // The trial of "10" is invalid too, which shows that the period is refused before the trial is
  // read.
  Request badPeriod = request("com.x.pro", std::nullopt, "Fortnightly");
  badPeriod.trial = "10";
  // The ID settles the kind, so the missing price is the first failure and the bad trial behind it
  // stays unreported.
  Request noPrice = request("com.x.monthly");
  noPrice.price = std::nullopt;
  noPrice.trial = "10";
  Request badTrial = request("com.x.monthly");
  badTrial.trial = "7 days";

  EXPECT_EQ(refusal(badTypeNoPrice), "Unknown --type bundle; use consumable, non_consumable or subscription");
  EXPECT_EQ(refusal(badPeriod), "Unknown --period Fortnightly; use weekly, monthly or yearly");
  EXPECT_EQ(refusal(request("com.x.Pro")),
            "Cannot tell the product type from com.x.Pro; pass --type consumable, non_consumable or subscription");
  // The type is known but neither a period nor a period word in the ID is there, so the refusal
  // asks for the period and not for the type.
  EXPECT_EQ(refusal(request("com.x.pro", "sub")),
            "Subscription period not specified; pass --period weekly, monthly or yearly");
  EXPECT_EQ(refusal(noPrice), "A price is required unless --keep-price");
  // The duration words are printed in the order of ProductActions::offerDurations, so reordering
  // that list changes this text.
  EXPECT_EQ(refusal(badTrial),
            "Unknown trial 7 days; use 3, 7, 14, 30, 60, 90, 180, 365 or THREE_DAYS, ONE_WEEK, TWO_WEEKS, "
            "ONE_MONTH, TWO_MONTHS, THREE_MONTHS, SIX_MONTHS, ONE_YEAR");
}

TEST(CheckRequestTest, APriceAboveZeroAndFiniteUnlessKeepPrice) {
  const double infinity = std::numeric_limits<double>::infinity();
  // Zero and below share the text for a missing price; the other values get a message of their own
  // that begins with "Price ".
  for (double price : {0.0, -1.0, std::nan(""), infinity, -infinity, 1e30}) {
    Request r = request("com.x.lifetime");
    r.price = price;
    // NaN equals nothing, so it falls to the else branch together with the infinities and 1e30.
    if (price == 0.0 || price == -1.0) EXPECT_EQ(refusal(r), "A price is required unless --keep-price") << price;
    else EXPECT_THAT(refusal(r), ::testing::StartsWith("Price ")) << price;
    // The same bad price is sent again, now with keepPrice, and has to pass without leaving a
    // price text.
    r.keepPrice = true;
    EXPECT_EQ(AddProduct::checkRequest(r).priceText, std::nullopt) << price;  // ignored
  }
  Request keep = request("com.x.lifetime");
  // The other half of keepPrice: no price at all is accepted as well.
  keep.price = std::nullopt;
  keep.keepPrice = true;
  EXPECT_EQ(AddProduct::checkRequest(keep), (AddProduct::Checked{nonConsumable, std::nullopt, "Lifetime", std::nullopt}));
}

// Refused prices: no USA price point lies at them, so the plan would show one price and the
// nearest point would write another.
TEST(CheckRequestTest, PricesThatNoUSAPointHoldsAreRefusedWithOneLine) {
  const std::string above = " is above $10000.00, the highest USA price App Store Connect offers; give a lower --price";
  const std::string notANumber = " is not a number; give --price the USA price in dollars, such as 4.99";
  const std::vector<std::pair<double, std::string>> refused = {
      {1e30, "Price 1e+30" + above},
      {std::numeric_limits<double>::infinity(), "Price inf" + notANumber},
      {-std::numeric_limits<double>::infinity(), "Price -inf" + notANumber},
      {std::nan(""), "Price nan" + notANumber},
      {0.001, "Price 0.001 is $0.00 in whole cents; give --price 0.01 or more"},
      {0.0049, "Price 0.0049 is $0.00 in whole cents; give --price 0.01 or more"},
      {20000, "Price 20000" + above},
      {10000.01, "Price 10000.01" + above},
  };
  // 0.0049 sits just under the rounding border to one cent, and 10000.01 is the first whole cent
  // above the limit.
  for (const auto& [price, message] : refused) {
    Request r = request("com.x.lifetime");
    r.price = price;
    EXPECT_EQ(refusal(r), message) << price;
  }
  // Accepted values around both limits: 0.006 rounds up to one cent, and 10000.004 rounds down to
  // the highest price.
  for (const auto& [price, text] : std::vector<std::pair<double, std::string>>{
           {0.01, "0.01"}, {0.006, "0.01"}, {10000, "10000.00"}, {10000.004, "10000.00"}}) {
    Request r = request("com.x.lifetime");
    r.price = price;
    EXPECT_EQ(AddProduct::checkRequest(r).priceText, text) << price;
  }
}

TEST(CheckRequestTest, SettlesKindTrialNameAndPriceText) {
  Request r = request("com.tidepool.quillnote.pro_monthly");
  r.price = 4.5;
  // The surrounding spaces and lower case must be gone from the settled trial, which holds the API
  // word.
  r.trial = " two_weeks ";
  EXPECT_EQ(AddProduct::checkRequest(r), (AddProduct::Checked{monthly, "TWO_WEEKS", "Pro_monthly", "4.50"}));
  // Shows rounding rather than cutting: 0.999 becomes "1.00", not "0.99".
  r.price = 0.999;
  r.trial = std::nullopt;
  EXPECT_EQ(AddProduct::checkRequest(r).priceText, "1.00");
  // A trial is read for an in-app purchase too, though only subscriptions use it.
  Request iap = request("com.x.lifetime");
  iap.trial = "fortnight";
  EXPECT_THAT(refusal(iap), ::testing::StartsWith("Unknown trial fortnight; "));
}

TEST(TrialDurationTest, DurationWordsAndDaysOfTheTable) {
  // Covers both forms, words in any letter case and day counts, with outer white space ignored. A
  // plus sign is accepted and a minus sign is not. "10" is a number without a matching duration,
  // and a number too long for an integer gives no value instead of an error.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" 7 ", "ONE_WEEK"},     {"+14", "TWO_WEEKS"}, {"two_weeks", "TWO_WEEKS"}, {"365", "ONE_YEAR"},
      {"3", "THREE_DAYS"},     {"\t90\n", "THREE_MONTHS"}, {"Six_Months", "SIX_MONTHS"},
      {"10", std::nullopt},    {"-7", std::nullopt},  {"7 days", std::nullopt}, {"", std::nullopt},
      {"+-7", std::nullopt},   {"7.0", std::nullopt}, {"99999999999999999999999", std::nullopt},
      {"TWO WEEKS", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(ProductActions::trialDuration(text), expected) << text;
}

TEST(DisplayNameTest, LastPartWithItsFirstCharacterUpperCased) {
  // Only the first character changes, so "proPlan" keeps its inner capital. Empty parts between or
  // after dots are passed over, and an ID made of dots alone comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"com.tidepool.quillnote.pro_monthly", "Pro_monthly"},
      {"pro", "Pro"},
      {"com.x.", "X"},
      {"com..x..", "X"},
      {"", ""},
      {"...", "..."},
      {"com.x.éclair", "Éclair"},
      {"com.x.proPlan", "ProPlan"}};
  for (const auto& [id, name] : cases) EXPECT_EQ(AddProduct::displayName(id), name) << id;
}

}  // namespace
}  // namespace cvn::products
