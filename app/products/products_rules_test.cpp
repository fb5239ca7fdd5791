/*
 * Checks the products screen's texts and input rules as plain function calls, with no window or
 * demo data. Tables of cases cover the row texts and typed codes, while the plan test compares
 * titles and notes word for word.
 */
#include "app/products/products_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

using products::ProductListing;
using ::testing::ElementsAre;

TEST(ProductsTexts, RowsReadNameThenKindPriceAndStateAsWords) {
  // The row's values stand in the order product ID, name, kind, state, price. The second case
  // leaves out both optional parts at once: the empty name falls back to the product ID, and the
  // missing price reads "no price" in the caption but "Not set" in the pane.
  const struct {
    ProductListing::Row row;
    const char* title;
    const char* caption;
    const char* usPrice;
  } cases[] = {
      {{"com.x.monthly", "Pro Monthly", "ONE_MONTH", "READY_TO_SUBMIT", "4.99"},
       "Pro Monthly", "One Month · $4.99 · Ready To Submit", "$4.99"},
      {{"com.x.lifetime", "", "NON_CONSUMABLE", "APPROVED", std::nullopt},
       "com.x.lifetime", "Non Consumable · no price · Approved", "Not set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProductsTexts::rowTitle(c.row), c.title);
    EXPECT_EQ(ProductsTexts::rowCaption(c.row), c.caption);
    EXPECT_EQ(ProductsTexts::usPrice(c.row), c.usPrice);
  }
}

TEST(ProductsTexts, AnOfferCodeIsOneToSixtyFourASCIILettersAndDigitsAsTyped) {
  // The lengths 64 and 65 stand on either side of the limit, as do "" and "A" at the lower end.
  // Blanks and line breaks are refused rather than trimmed.
  const struct {
    std::string code;
    bool accepted;
  } cases[] = {
      {"", false},
      {"LAUNCH 2026", false},
      {"LAUNCH-2026", false},
      {"CAFÉ", false},
      {"ABC\n", false},  // a pattern's "$" would let a trailing line break through
      {" ABC", false},
      {std::string(65, 'a'), false},
      {std::string(64, 'a'), true},
      {"A", true},
      {"launch2026", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ProductsTexts::isOfferCode(c.code), c.accepted) << c.code;
}

TEST(ProductsTexts, ARedeemLinkIsShownOnlyForAWholeAddress) {
  EXPECT_EQ(ProductsTexts::redeemLink("https://apps.apple.com/redeem?ctx=offercodes&id=1&code=A"),
            QUrl("https://apps.apple.com/redeem?ctx=offercodes&id=1&code=A"));
  // Among these, "/redeem?code=A" has no scheme, the fourth has a blank inside its host and the
  // last has no host at all.
  for (const char* text : {"", "not a url", "/redeem?code=A", "https://exa mple.com/", "https://"})
    EXPECT_EQ(ProductsTexts::redeemLink(text), std::nullopt) << text;
}

TEST(ProductsTexts, PlansAreTitledByWhatTheyDo) {
  products::AddProduct::Plan plan;
  plan.name = "Monthly";
  plan.warnings = {"First warning", "Second warning"};
  const PlannedChange::Display create = ProductsTexts::productPlan(plan);
  EXPECT_EQ(create.title, "Create Monthly");
  EXPECT_THAT(create.notes, ElementsAre("First warning", "Second warning"));
  // Setting the ID on the same plan changes nothing but the verb, so the title turns from "Create
  // Monthly" into "Update Monthly".
  plan.existingID = "42";
  EXPECT_EQ(ProductsTexts::productPlan(plan).title, "Update Monthly");

  const PlannedChange::Display submit = ProductsTexts::submission("com.x.monthly");
  EXPECT_EQ(submit.title, "Submit com.x.monthly for review");
  EXPECT_THAT(submit.notes, ElementsAre("This sends the product to Apple for App Review."));
  const PlannedChange::Display code = ProductsTexts::offerCode("LAUNCH2026", "https://r/?code=LAUNCH2026");
  EXPECT_EQ(code.title, "Offer code LAUNCH2026");
  EXPECT_THAT(code.notes, ElementsAre("Redeem link once created: https://r/?code=LAUNCH2026"));
  // Several offers can share one code; each name becomes a note of its own, in the order given.
  const PlannedChange::Display off = ProductsTexts::deactivation("SPRING", {"FreeTrial-SPRING", "Old"});
  EXPECT_EQ(off.title, "Deactivate offer code SPRING");
  EXPECT_THAT(off.notes, ElementsAre("FreeTrial-SPRING", "Old"));
  // Guards against a text slipping into another part of the display, which the title and notes
  // checks above would not notice.
  for (const PlannedChange::Display* display : {&create, &submit, &code, &off}) {
    EXPECT_TRUE(display->facts.empty());
    EXPECT_TRUE(display->cautions.empty());
    EXPECT_TRUE(display->details.empty());
  }
}

}  // namespace
}  // namespace cvn::app
