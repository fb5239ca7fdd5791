/*
 * Drives the inbox of all apps from opening to final state: a test opens the screen, lets its
 * requests settle, then reads the load state, the summary label and the rows. The gate can hold or
 * fail review reads, so a test can look at the loading state before it lets them go. The summary
 * line carries the expected numbers: 16 unanswered across 8 apps at first, and 15 once one reply
 * has been applied.
 */
#include "app/reviews/reviews_inbox_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/reviews/review_list_model.h"
#include "app/reviews/review_list_view.h"
#include "app/testing/qt_printers.h"
#include "app/testing/reviews_fixture.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {

using demo::testing::kQuillnote;
using State = Loadable<reviews::ReviewInbox>::State;

struct Fixture : testing::ReviewsFixture<ReviewsInboxView> {
  using ReviewsFixture::ReviewsFixture;
  QString summary() const {
    auto* label = screen->findChild<QLabel*>("inboxSummary");
    return label ? label->text() : QString("<none>");
  }
};

TEST(ReviewsInboxViewTest, GathersTheUnansweredReviewsOfEveryAppWithTheirNames) {
  Fixture fixture;
  fixture.gate->close("/customerReviews");
  ReviewsInboxView& inbox = fixture.open();
  // Several apps are read, so more than one request may be held by the time this looks; hence "at
  // least one".
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() >= 1; }));
  EXPECT_EQ(inbox.inbox().state(), State::loading);
  EXPECT_NE(inbox.findChild<QWidget*>("reviewProgress"), nullptr);
  fixture.gate->open();
  fixture.settle();

  // A fatal check, because reviewList() starts out null and is dereferenced below.
  ASSERT_EQ(inbox.inbox().state(), State::loaded);
  EXPECT_EQ(fixture.summary(), "16 unanswered across 8 apps");
  EXPECT_EQ(inbox.findChild<QWidget*>("failedApps"), nullptr);
  const ReviewListModel& rows = inbox.reviewList()->rows();
  EXPECT_TRUE(rows.showApp());
  for (const auto& row : rows.rows()) {
    EXPECT_TRUE(row.appName) << row.id;
    EXPECT_FALSE(row.response) << row.id;
  }
  testing::saveScreenshot(inbox, "reviews-inbox");
}

TEST(ReviewsInboxViewTest, AReplyAppliedFromTheInboxMovesItsReviewToModeration) {
  Fixture fixture;
  ReviewsInboxView& inbox = fixture.open();
  fixture.settle();
  ReviewListView& list = *inbox.reviewList();
  list.planReply(list.rows().row(0), "Thank you for the review!");
  fixture.settle();
  // Planning has changed nothing on the server yet; apply() below needs the plan that review()
  // holds.
  ASSERT_TRUE(fixture.model->plans().review());
  auto outcome = testing::await<changes::ApplyReport>(
      [&](auto done) { fixture.model->plans().apply(*fixture.model->plans().review(), done); });
  ASSERT_TRUE(outcome.ok());
  // Checked before the next settle(), while the reload that the applied plan started is still
  // under way.
  EXPECT_EQ(inbox.inbox().state(), State::loading);
  fixture.settle();
  // The answered review leaves the list (the demo server drops it from the unpublished reads at once).
  EXPECT_TRUE(fixture.summary().startsWith("15 unanswered across 8 apps")) << fixture.summary().toStdString();
}

TEST(ReviewsInboxViewTest, AnAppThatFailedIsListedApartAndNamedByTheModel) {
  Fixture fixture;
  AppModelTesting::setApps(*fixture.model, Loadable<CatalogueModel::Apps>::loaded({client::AppRef{kQuillnote, "Quillnote", ""}}));
  // Only this app's path answers 403; the reads of the other seven apps go through and fill the
  // list.
  fixture.gate->fail("/apps/" + std::string(kQuillnote) + "/customerReviews", 403);
  ReviewsInboxView& inbox = fixture.open();
  fixture.settle();

  ASSERT_EQ(inbox.inbox().state(), State::loaded);
  auto* toggle = inbox.findChild<QToolButton*>("failedAppsToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), "1 app could not be checked; this list is incomplete");
  auto* lines = inbox.findChild<QLabel*>("failedAppsLines");
  EXPECT_FALSE(lines->isVisible());  // collapsed at first
  toggle->click();
  EXPECT_TRUE(lines->isVisible());
  EXPECT_TRUE(lines->text().startsWith(fixture.model->catalogue().appWithID(kQuillnote) + ": ")) << lines->text().toStdString();
  // One failed app makes one line, so there is no line break.
  EXPECT_FALSE(lines->text().contains('\n'));
  // The other apps' reviews still show, and the failed one still counts as asked.
  EXPECT_TRUE(fixture.summary().endsWith(" across 8 apps")) << fixture.summary().toStdString();
  EXPECT_GT(inbox.reviewList()->rows().rowCount(), 0);
  for (const auto& row : inbox.reviewList()->rows().rows()) EXPECT_NE(row.appID, kQuillnote);
}

TEST(ReviewsInboxViewTest, FailedInboxAndAnotherAccountMidLoad) {
  {
    Fixture fixture(/*withAccount=*/false);
    ReviewsInboxView& inbox = fixture.open();
    fixture.settle();
    ASSERT_EQ(inbox.inbox().state(), State::failed);
    EXPECT_EQ(*inbox.inbox().failure(), "No App Store Connect account; add one in Settings");
    EXPECT_NE(inbox.findChild<EmptyStateView*>("reviewFailure"), nullptr);
  }
  // A load for an account that is no longer selected writes nothing.
  Fixture fixture;
  fixture.gate->close("/customerReviews");
  ReviewsInboxView& inbox = fixture.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() >= 1; }));
  // Deselecting while the reads are held fixes the order: the account changes first and the old
  // results arrive after. If they were accepted, the state would end as loaded.
  fixture.model->accounts().setSelectedKeyID(std::nullopt);
  fixture.gate->open();
  fixture.settle();
  ASSERT_EQ(inbox.inbox().state(), State::failed);
  EXPECT_EQ(*inbox.inbox().failure(), "No App Store Connect account; add one in Settings");
}

}  // namespace
}  // namespace cvn::app
