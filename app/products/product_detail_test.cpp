/*
 * Drives the product detail pane inside a whole products screen over demo data, pressing its
 * buttons and reading its labels by object name. Each test opens the screen, lets the listing
 * settle, selects a product and then checks the pane, the plan queue or the screen's error. The
 * fixture's gate holds or fails requests, so that states between a request and its answer can be
 * seen. The order of steps matters: a gate has to be set before the action whose request it is to
 * catch.
 */
#include "app/products/product_detail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/testing/products_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "core/api/asc_error.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/products/offer_codes.h"

namespace cvn::app {
namespace {

using demo::testing::kQuillnote;
using testing::ProductsFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Offers = ProductDetail::Offers;

// One product of each kind: this one is a subscription and shows the duration picker, the next is
// an in-app purchase and hides it.
const std::string monthly = "com.tidepool.quillnote.monthly";
const std::string lifetime = "com.tidepool.quillnote.lifetime";

// The offer area as shown: each offer's name line, then its codes as "code | expiry | links".
std::vector<std::string> shownOffers(const ProductDetail& detail) {
  std::vector<std::string> lines;
  for (const QWidget* block : detail.findChildren<QWidget*>("offerBlock")) {
    // Hidden blocks are passed over, so the result is what a user sees; the pane itself must
    // therefore be on screen.
    if (!block->isVisible()) continue;
    lines.push_back(block->findChild<QLabel*>("offerName")->text().toStdString());
    for (const QWidget* row : block->findChildren<QWidget*>("customCodeRow")) {
      std::string line = row->findChild<QLabel*>("codeText")->text().toStdString() + " | " +
                         row->findChild<QLabel*>("expiryText")->text().toStdString() + " |";
      // Either button may be absent from a row, so each adds its word only when found. A row with
      // both ends in "| Redeem Link Deactivate…".
      if (row->findChild<QPushButton*>("redeemLink")) line += " Redeem Link";
      if (row->findChild<QPushButton*>("deactivateButton")) line += " Deactivate…";
      lines.push_back(line);
    }
  }
  return lines;
}

struct DetailFixture : ProductsFixture {
  using ProductsFixture::ProductsFixture;
  // Settles between opening and selecting, because a product can be picked only once the listing
  // is there. The pane's own offer read is not waited for: callers settle again before they look
  // at the offers.
  ProductDetail& openOn(const std::string& productID) {
    open(kQuillnote);
    settle();
    return detailOf(productID);
  }
};

TEST(ProductDetail, ShowsTheProductAndItsOfferCodeControlsByKind) {
  DetailFixture fixture;
  fixture.open(kQuillnote);
  fixture.settle();
  // Only the offer read is held back here; the listing has already arrived, so the pane can be
  // built while its offers are still loading.
  fixture.gate->close("/offerCodes");
  fixture.view->select(monthly);
  // Waits until the read has reached the gate, so the loading state below is certain and not a
  // matter of timing.
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  ProductDetail& detail = *fixture.view->detail();
  EXPECT_EQ(detail.offers().state(), Offers::State::loading);
  EXPECT_NE(detail.findChild<QWidget*>("offersLoading"), nullptr);
  fixture.gate->open();
  fixture.settle();
  EXPECT_EQ(fixture.text(detail, "productIDValue"), QString::fromStdString(monthly));
  EXPECT_EQ(fixture.text(detail, "stateValue"), "Approved");
  EXPECT_EQ(fixture.text(detail, "priceValue"), "$2.99");
  EXPECT_EQ(fixture.text(detail, "noOfferCodes"), "No offer codes");
  auto* picker = detail.findChild<QComboBox*>("durationPicker");
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->currentText(), "One Month");
  EXPECT_EQ(picker->count(), 8);
  EXPECT_EQ(fixture.text(detail, "offerExplanation"),
            "Creates a free-trial offer with this code for 500 redemptions, valid six months.");
  EXPECT_TRUE(detail.findChild<QPushButton*>("submitButton")->isEnabled());

  // Letters and digits only, as typed.
  auto* field = detail.findChild<QLineEdit*>("newCodeField");
  auto* planCode = detail.findChild<QPushButton*>("planCodeButton");
  EXPECT_FALSE(planCode->isEnabled());
  // The blank and the accented letter disable the button, and the single letter "A" enables it
  // again, so the state follows each text and not just the first one.
  for (const auto& [typed, enabled] : std::vector<std::pair<QString, bool>>{
           {"LAUNCH2026", true}, {"LAUNCH 2026", false}, {QString::fromUtf8("CAFÉ"), false}, {"A", true}}) {
    field->setText(typed);
    EXPECT_EQ(planCode->isEnabled(), enabled) << typed.toStdString();
  }

  // Selecting another product drops the first pane, so detail, field and planCode must not be used
  // from here on.
  ProductDetail& iap = fixture.detailOf(lifetime);
  fixture.settle();
  // The picker exists in both kinds of pane and is merely hidden here, which is why the found
  // pointer can be used directly.
  EXPECT_FALSE(iap.findChild<QComboBox*>("durationPicker")->isVisible());
  EXPECT_EQ(fixture.text(iap, "offerExplanation"),
            "Creates a free offer with this code for 500 redemptions, valid six months.");
  EXPECT_EQ(fixture.text(iap, "priceValue"), "$49.99");
}

TEST(ProductDetail, AFailedOfferReadShowsItsReasonAndLeavesTheNewCodeRowUsable) {
  DetailFixture fixture;
  // Set before the pane opens, since the offers are read as soon as it is first shown.
  fixture.gate->fail("/offerCodes", 403);
  ProductDetail& detail = fixture.openOn(monthly);
  fixture.settle();
  ASSERT_EQ(detail.offers().state(), Offers::State::failed);
  // The label must carry the very text held in the pane's state, whatever its wording.
  EXPECT_EQ(fixture.text(detail, "offersFailed"), *detail.offers().failure());
  EXPECT_TRUE(detail.findChild<QLineEdit*>("newCodeField")->isEnabled());
  EXPECT_TRUE(detail.findChild<QLabel*>("offerExplanation")->isVisible());
}

TEST(ProductDetail, AnOfferCodeIsPlannedAppliedListedAndDeactivated) {
  DetailFixture fixture;
  ProductDetail& detail = fixture.openOn(monthly);
  fixture.settle();
  auto* field = detail.findChild<QLineEdit*>("newCodeField");
  field->setText("LAUNCH2026");
  // Holds the planning requests, so that the busy label and the typing below fall between the
  // press and the finished plan.
  fixture.gate->close();
  detail.findChild<QPushButton*>("planCodeButton")->click();
  EXPECT_EQ(fixture.view->busy(), "Planning…");
  // The plan is titled by the code of the press, whatever is typed meanwhile.
  QTest::keyClicks(field, "X");
  fixture.gate->open();
  fixture.settle();
  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Offer code LAUNCH2026"));
  EXPECT_THAT(fixture.model->plans().review()->notes,
              ElementsAre("Redeem link once created: "
                          "https://apps.apple.com/redeem?ctx=offercodes&id=6741000101&code=LAUNCH2026"));
  // Planning leaves the field alone: the added "X" is still there although the plan was made for
  // LAUNCH2026.
  EXPECT_EQ(field->text(), "LAUNCH2026X");

  // Applied, the offer codes are read again through the spinner.
  fixture.gate->close("/offerCodes");
  ASSERT_TRUE(fixture.model->plans().review());
  // Applies the review directly while the offer read is still held at the gate, so the loading
  // state that follows the apply can be checked before the new codes arrive.
  const auto applied = testing::await<changes::ApplyReport>(
      [&](Done<changes::ApplyReport> done) { fixture.model->plans().apply(*fixture.model->plans().review(), std::move(done)); });
  ASSERT_TRUE(applied.ok());
  ASSERT_TRUE(applied.value().isClean());
  EXPECT_EQ(detail.offers().state(), Offers::State::loading);
  fixture.gate->open();
  fixture.settle();
  // Computed with the app's own expiry function from the demo's fixed clock, so the expected text
  // does not depend on the day the test runs.
  const std::string expires = "expires " + products::OfferCodeWrites::expiryDay(demo::testing::fixedNow);
  // A code just made is active, with its Deactivate button.
  EXPECT_THAT(shownOffers(detail),
              ElementsAre("FreeTrial-LAUNCH2026", "LAUNCH2026 | " + expires + " | Redeem Link Deactivate…"));
  detail.findChild<QPushButton*>("redeemLink")->click();
  EXPECT_THAT(fixture.opener.opened,
              ElementsAre(QUrl("https://apps.apple.com/redeem?ctx=offercodes&id=6741000101&code=LAUNCH2026")));

  // Clears the finished review, so that the deactivation is the one title in the queue further
  // down.
  fixture.model->plans().setReview(std::nullopt);
  detail.loadOffers();
  fixture.settle();
  ASSERT_THAT(shownOffers(detail),
              ElementsAre("FreeTrial-LAUNCH2026", "LAUNCH2026 | " + expires + " | Redeem Link Deactivate…"));
  testing::saveScreenshot(*fixture.view, "product-detail-offer-codes");
  detail.findChild<QPushButton*>("deactivateButton")->click();
  fixture.settle();
  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Deactivate offer code LAUNCH2026"));
  EXPECT_THAT(fixture.model->plans().review()->notes, ElementsAre("FreeTrial-LAUNCH2026"));
  // No loadOffers() is called after this: the plan's follow-up reads the codes again, which is how
  // the offer's name line comes to change.
  EXPECT_TRUE(fixture.applyReview().isClean());
  EXPECT_THAT(shownOffers(detail), ElementsAre("FreeTrial-LAUNCH2026 (inactive)",
                                               "LAUNCH2026 | " + expires + " | Redeem Link Deactivate…"));
}

TEST(ProductDetail, ASubmissionIsQueuedEvenWhenTheProductIsNotReady) {
  DetailFixture fixture;
  ProductDetail& detail = fixture.openOn(monthly);
  fixture.settle();
  // Puts another review in front, so the submission has to wait behind it and is found at the back
  // of the waiting reviews.
  fixture.presentEarlier();
  detail.findChild<QPushButton*>("submitButton")->click();
  fixture.settle();
  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Earlier", "Submit " + monthly + " for review"));
  const PlannedChange& submission = fixture.model->plans().waitingReviews().back();
  EXPECT_THAT(submission.notes, ElementsAre("This sends the product to Apple for App Review."));
  EXPECT_THAT(submission.changeSet.items, IsEmpty());  // an approved product has nothing to submit
  // A submission has no follow-up, unlike the offer-code plans, which read the codes again.
  EXPECT_FALSE(submission.onApplied);
  EXPECT_EQ(fixture.view->error(), std::nullopt);
}

TEST(ProductDetail, APlanningFailureShowsInTheScreensHeader) {
  DetailFixture fixture;
  ProductDetail& detail = fixture.openOn(lifetime);
  fixture.settle();
  // The product is gone from App Store Connect by the time the plan is made.
  fixture.changeStored("inAppPurchases", "6741000201",
                       [](demo::DemoStore::Stored& s) { s.attributes["productId"] = "com.tidepool.other"; });
  detail.findChild<QPushButton*>("submitButton")->click();
  fixture.settle();
  EXPECT_EQ(fixture.view->error(),
            "No subscription or IAP with product ID " + QString::fromStdString(lifetime) + " on app 6741000101");
  // A failed plan hands nothing to review; the header's error is its sole trace.
  EXPECT_THAT(fixture.queuedTitles(), IsEmpty());
}

}  // namespace
}  // namespace cvn::app
