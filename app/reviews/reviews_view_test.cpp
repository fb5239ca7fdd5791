/*
 * Exercises the screen of one app and the reply plans started from its rows. A test opens the
 * screen, settles the background work, then compares widgets, rows and the plan queue; the gate
 * holds chosen requests so that a moment between two steps can be checked. The demo app has 8
 * reviews, 2 with a reply and 6 without. Planning and applying are separate steps, so a reply
 * reaches the list only after apply() and the reload that follows it.
 */
#include "app/reviews/reviews_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/reviews/reply_sheet.h"
#include "app/reviews/review_list_model.h"
#include "app/reviews/review_list_view.h"
#include "app/testing/qt_printers.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/reviews_fixture.h"
#include "app/testing/screenshot.h"
#include "core/api/asc_error.h"

namespace cvn::app {
namespace {

using demo::testing::kQuillnote;
using State = Loadable<reviews::ReviewList>::State;

using testing::FailingChangeSetStore;

struct Fixture : testing::ReviewsFixture<ReviewsView> {
  using ReviewsFixture::ReviewsFixture;

  ReviewsView& openQuillnote() { return open(client::AppRef{kQuillnote, "Quillnote", "com.tidepool.quillnote"}); }
  // The reference is good only until the next load, which replaces the list; call this again after
  // a reload.
  ReviewListView& list() const {
    EXPECT_NE(screen->reviewList(), nullptr);
    return *screen->reviewList();
  }
  // Finds a row by its reviewer, so tests do not depend on the order of the rows. An unknown name
  // records a failure and returns 0, since a fatal assertion cannot be used in a function that
  // returns a value.
  int rowNamed(const std::string& nickname) const {
    const auto& rows = list().rows().rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].nickname == nickname) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no row of " << nickname;
    return 0;
  }
  QString countText() const { return screen->findChild<QLabel*>("unansweredCount")->text(); }
  QString failureText() const {
    auto* panel = screen->findChild<EmptyStateView*>("reviewFailure");
    return panel ? panel->findChild<QLabel*>("emptyStateDescription")->text() : QString("<none>");
  }
};

TEST(ReviewsViewTest, ShowsTheAppsNewestReviewsWithTheirRepliesAndTheUnansweredCount) {
  Fixture fixture;
  fixture.gate->close("/customerReviews");
  ReviewsView& view = fixture.openQuillnote();
  // One app means one read, so exactly one request is held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  EXPECT_EQ(view.list().state(), State::loading);
  EXPECT_NE(view.findChild<QWidget*>("reviewProgress"), nullptr);
  EXPECT_FALSE(view.findChild<QLabel*>("unansweredCount")->isVisible());
  // Reload stays enabled during a load, because a new load simply replaces the running one.
  EXPECT_TRUE(view.findChild<QPushButton*>("reloadButton")->isEnabled());
  fixture.gate->open();
  fixture.settle();

  ASSERT_EQ(view.list().state(), State::loaded);
  // Agrees with the rows below: 8 in all less the 2 with a response leaves 6.
  EXPECT_EQ(fixture.countText(), "6 unanswered");
  const auto& rows = fixture.list().rows().rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.response.has_value(); }), 2);
  // The app's name never shows on its own screen, even when a row carries one.
  EXPECT_FALSE(fixture.list().rows().showApp());
  // The spoken text has to open with the rating, so a hidden app name must not be read out in
  // front of it.
  const QString spoken = fixture.list().rows().data(fixture.list().rows().index(0, 0), Qt::AccessibleTextRole).toString();
  EXPECT_TRUE(spoken.startsWith("5 out of 5 stars. Finally a journal I keep")) << spoken.toStdString();
  testing::saveScreenshot(view, "reviews-screen");
}

TEST(ReviewsViewTest, TurningUnansweredOnlyMidLoadShowsOnlyTheNewLoadsResult) {
  Fixture fixture;
  fixture.gate->close("/customerReviews");
  ReviewsView& view = fixture.openQuillnote();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  // Emits toggled, which starts a second load while the first is still held at the gate.
  view.findChild<QCheckBox*>("unansweredOnly")->setChecked(true);
  EXPECT_EQ(view.list().state(), State::loading);
  // The first read is cancelled; the second one waits at the gate.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1 && backgroundWorkInFlight() == 1; }));
  fixture.gate->open();
  fixture.settle();

  ASSERT_EQ(view.list().state(), State::loaded);
  const auto& rows = fixture.list().rows().rows();
  // The first load asked for answered reviews too, so its result would have given 8 rows here.
  EXPECT_EQ(rows.size(), 6u);
  for (const auto& row : rows) EXPECT_FALSE(row.response) << row.nickname;

  // Turning the switch back is a new load without the filter; the 2 answered reviews return.
  view.findChild<QCheckBox*>("unansweredOnly")->setChecked(false);
  fixture.settle();
  EXPECT_EQ(fixture.list().rows().rows().size(), 8u);
}

TEST(ReviewsViewTest, FailedLoadsShowTheErrorAndReloadTriesAgain) {
  {
    Fixture fixture(/*withAccount=*/false);
    ReviewsView& view = fixture.openQuillnote();
    fixture.settle();
    EXPECT_EQ(view.list().state(), State::failed);
    // Without an account selectedClient throws inside load(), so this message comes from the app
    // and no review request is made.
    EXPECT_EQ(fixture.failureText(), "No App Store Connect account; add one in Settings");
  }
  Fixture fixture;
  fixture.gate->fail("/customerReviews", 403);
  ReviewsView& view = fixture.openQuillnote();
  fixture.settle();
  ASSERT_EQ(view.list().state(), State::failed);
  EXPECT_NE(fixture.failureText(), "<none>");
  // The gate must heal before the click, or the reload would meet the same 403.
  fixture.gate->heal();
  view.findChild<QPushButton*>("reloadButton")->click();
  fixture.settle();
  EXPECT_EQ(view.list().state(), State::loaded);
}

TEST(ReviewsViewTest, RowLinksOpenTheReplySheetOrPlanTheRemoval) {
  Fixture fixture;
  fixture.openQuillnote();
  fixture.settle();
  ReviewListView& list = fixture.list();

  // A row without a reply offers no removal.
  const ReviewRowLayout plain = ReviewRowDelegate::layout(list.rows().row(fixture.rowNamed("inkwell_amy")), false,
                                                          list.font(), {}, 600);
  // The layout leaves the parts that a row lacks null, which is how a missing link or reply box is
  // recognised.
  EXPECT_TRUE(plain.deleteLink.isNull());
  EXPECT_TRUE(plain.replyBox.isNull());

  // This reviewer already has a reply, so the link opens the sheet for editing it.
  Fixture::clickLink(list, fixture.rowNamed("jmorales_writes"), /*deleteLink=*/false);
  ASSERT_NE(list.replySheet(), nullptr);
  EXPECT_EQ(list.replySheet()->findChild<QLabel*>("replyTitle")->text(), "Edit Reply");
  // Dismisses the sheet, so that the plan found below comes from the delete link.
  list.replySheet()->reject();

  // Removal opens no sheet: the click starts the plan itself, and settle() waits until it is made.
  Fixture::clickLink(list, fixture.rowNamed("jmorales_writes"), /*deleteLink=*/true);
  fixture.settle();
  ASSERT_TRUE(fixture.model->plans().review());
  EXPECT_EQ(fixture.model->plans().review()->title, "Delete reply to jmorales_writes");
  // The note about public, moderated replies goes with a new reply, not with a removal.
  EXPECT_TRUE(fixture.model->plans().review()->notes.empty());
  EXPECT_EQ(fixture.model->plans().review()->changeSet.command, "delete-reply");
  EXPECT_FALSE(list.error());
}

TEST(ReviewsViewTest, AnAppliedReplyReloadsTheList) {
  Fixture fixture;
  ReviewsView& view = fixture.openQuillnote();
  fixture.settle();
  fixture.list().planReply(fixture.list().rows().row(fixture.rowNamed("inkwell_amy")), "  Thank you!\n");
  fixture.settle();
  ASSERT_TRUE(fixture.model->plans().review());
  // A copy, so the plan stays usable whatever apply() does to the queue.
  const PlannedChange plan = *fixture.model->plans().review();
  EXPECT_EQ(plan.title, "Reply to inkwell_amy");
  EXPECT_EQ(plan.notes, std::vector<std::string>{"Replies are public and moderated by Apple before they appear."});
  EXPECT_EQ(plan.changeSet.command, "reply");
  EXPECT_NO_THROW(fixture.base.changeSets->load(plan.id()));  // saved before it was shown

  auto outcome = testing::await<changes::ApplyReport>([&](auto done) { fixture.model->plans().apply(plan, done); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(view.list().state(), State::loading);  // onApplied reloaded
  fixture.settle();
  // One of the 6 is now answered, which leaves 5. The row itself stays, since the switch is off
  // and answered reviews are listed too.
  EXPECT_EQ(fixture.countText(), "5 unanswered");
  EXPECT_TRUE(fixture.list().rows().row(fixture.rowNamed("inkwell_amy")).response);
}

TEST(ReviewsViewTest, PlanningFailuresShowInTheErrorLineUntilAPlanSucceeds) {
  Fixture fixture;
  fixture.openQuillnote();
  fixture.settle();
  ReviewListView& list = fixture.list();

  // The row still shows a reply that is gone by now.
  reviews::ReviewRow stale = list.rows().row(fixture.rowNamed("inkwell_amy"));
  // The reply exists only in this copy of the row. Planning must go by the review as the server
  // has it now, and so refuse.
  stale.response = reviews::ReviewRow::Response{"gone", "PUBLISHED", "Old", ""};
  list.planDeleteReply(stale);
  fixture.settle();
  EXPECT_EQ(list.error(), QString("That review has no reply to delete."));
  EXPECT_TRUE(list.findChild<QLabel*>("reviewError")->isVisible());

  // Only the id differs from the row before, so the failure now concerns the review itself, and
  // its message replaces the earlier one.
  reviews::ReviewRow missing = stale;
  missing.id = "no-such-review";
  list.planDeleteReply(missing);
  fixture.settle();
  EXPECT_EQ(list.error(), QString("No review with id no-such-review"));
  EXPECT_FALSE(fixture.model->plans().review());

  // A plan for a different review clears the line as well: the error belongs to the list, not to a
  // row.
  list.planReply(list.rows().row(fixture.rowNamed("MarmaladeMoth")), "Tags are coming.");
  fixture.settle();
  EXPECT_FALSE(list.error());
  EXPECT_FALSE(list.findChild<QLabel*>("reviewError")->isVisible());
  EXPECT_TRUE(fixture.model->plans().review());
}

TEST(ReviewsViewTest, APlanThatCannotBeSavedIsNotHandedOver) {
  // The account is present, so the list loads normally and only saving the plan fails.
  Fixture fixture(true, std::make_shared<FailingChangeSetStore>());
  fixture.openQuillnote();
  fixture.settle();
  ReviewListView& list = fixture.list();
  list.planReply(list.rows().row(fixture.rowNamed("jmorales_writes")), "Updated answer");
  fixture.settle();
  EXPECT_EQ(list.error(), QString("The disk is full"));
  // The plan is neither current nor waiting: it must be saved before it may enter the queue.
  EXPECT_FALSE(fixture.model->plans().review());
  EXPECT_TRUE(fixture.model->plans().waitingReviews().empty());
}

TEST(ReviewsViewTest, PlansQueueAsTheyFinishAndOutliveTheList) {
  Fixture fixture;
  fixture.openQuillnote();
  fixture.settle();
  ReviewListView& list = fixture.list();
  list.planReply(list.rows().row(fixture.rowNamed("inkwell_amy")), "First");
  fixture.settle();
  ASSERT_TRUE(fixture.model->plans().review());

  // A second plan, still being made when the screen goes away, joins the queue all the same.
  fixture.gate->close("/v1/customerReviews/");
  list.planReply(list.rows().row(fixture.rowNamed("MarmaladeMoth")), "Second");
  // Waits until the request is held, so that the second plan is certainly unfinished when the
  // screen goes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  // Destroys the list together with the screen; `list` must not be used after this.
  fixture.screen.reset();
  fixture.gate->open();
  fixture.settle();
  // The plan that finished first stays current, and the later one waits behind it.
  EXPECT_EQ(fixture.model->plans().review()->title, "Reply to inkwell_amy");
  ASSERT_EQ(fixture.model->plans().waitingReviews().size(), 1u);
  EXPECT_EQ(fixture.model->plans().waitingReviews()[0].title, "Reply to MarmaladeMoth");
  // Applying it after the screen is gone reloads nothing and fails nothing.
  auto outcome = testing::await<changes::ApplyReport>(
      [&](auto done) { fixture.model->plans().apply(fixture.model->plans().waitingReviews()[0], done); });
  // The list's reload callback holds a QPointer to the screen, which is null by now, so it does
  // nothing.
  EXPECT_TRUE(outcome.ok());
}

}  // namespace
}  // namespace cvn::app
