/*
 * Follows the subscription tools from a button press to the queued plan, and in the first test on
 * to applying it and removing its prices again. ToolsFixture::open waits for the list to load, so
 * each test starts from a finished load, good or failed. A closed gate holds requests, which makes
 * the short busy state visible to the checks; fail() makes matching requests fail until heal().
 * The checks read the view, the plan queue and the store of saved change sets.
 */
#include "app/pricing/subscription_price_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "app/widgets/empty_state_view.h"
#include "app/testing/pricing_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/pricing/subscription_pricing.h"

namespace cvn::app {
namespace {
using demo::testing::kFernly;
using demo::testing::kQuillnote;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using State = Loadable<SubscriptionToolsView::Subscriptions>::State;

constexpr char kYearly[] = "com.tidepool.quillnote.yearly";

// Adds shortcuts for rows and plans to the shared fixture. Its open replaces the inherited
// template and waits for the first load.
struct ToolsFixture : testing::PricingFixture {
  using PricingFixture::PricingFixture;

  SubscriptionToolsView& open(const std::string& appID) {
    SubscriptionToolsView& view = PricingFixture::open<SubscriptionToolsView>(appID);
    EXPECT_TRUE(settle());
    return view;
  }
  // Returns null for an unknown product. press and spinning use the result unchecked, so they need
  // an ID that is in the list.
  QWidget* row(const QString& productID) const {
    for (QWidget* row : view->findChildren<QWidget*>("subscriptionRow")) {
      if (row->property("productID").toString() == productID) return row;
    }
    return nullptr;
  }
  void press(const QString& productID, const char* button) {
    row(productID)->findChild<QPushButton*>(button)->click();
  }
  // Asks isHidden because it reports the indicator's own setting. isVisible would also be false
  // whenever a parent is not on screen.
  bool spinning(const QString& productID) const {
    return !row(productID)->findChild<QProgressBar*>("rowBusy")->isHidden();
  }
  // Applies the plan under review with the real applier, then closes the sheet.
  changes::ApplyReport applyReview() {
    // A copy, so the plan stays intact when the sheet is closed below. A plan must be under review
    // when this is called.
    const PlannedChange plan = *model->plans().review();
    // apply reports through a callback; await turns that into a plain return value.
    const Outcome<changes::ApplyReport> outcome = testing::await<changes::ApplyReport>(
        [&](Done<changes::ApplyReport> done) { model->plans().apply(plan, std::move(done)); });
    // Closing the sheet matters for the next step: a later plan would otherwise queue behind this
    // one instead of coming under review.
    model->plans().setReview(std::nullopt);
    return outcome.value();
  }
  // Asks the server directly, so the end-to-end test does not rely on what the view believes.
  std::vector<pricing::SubscriptionPricing::PendingRow> pendingRows() {
    auto client = model->accounts().client(*model->accounts().selectedAccount());
    return pricing::SubscriptionPricing::pendingRows(pricing::PricedItem::list(kQuillnote, true, *client, {}), *client,
                                                     client->now(), {})
        .rows;
  }
};

TEST(SubscriptionTools, MatchUSThenRemovingThePendingPricesEndToEnd) {
  ToolsFixture fixture;
  SubscriptionToolsView& view = fixture.open(kQuillnote);
  ASSERT_EQ(view.subscriptions().state(), State::loaded) << view.subscriptions().failure()->toStdString();
  ASSERT_EQ(view.findChildren<QWidget*>("subscriptionRow").size(), 2);

  // Match US on the yearly plan: approved, so its lower prices start the day after tomorrow.
  fixture.gate->close();
  // With the gate closed the plan cannot finish, so the checks below see the view while it is
  // busy.
  fixture.press(kYearly, "matchButton");
  EXPECT_EQ(view.busy(), kYearly);
  EXPECT_TRUE(fixture.spinning(kYearly));
  EXPECT_FALSE(fixture.spinning("com.tidepool.quillnote.monthly"));
  EXPECT_FALSE(fixture.row(kYearly)->isEnabled());
  EXPECT_FALSE(view.findChild<QPushButton*>("removeButton")->isEnabled());
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(view.busy(), std::nullopt);
  EXPECT_EQ(view.error(), std::nullopt);
  ASSERT_TRUE(fixture.model->plans().review());
  const PlannedChange matched = *fixture.model->plans().review();
  EXPECT_EQ(matched.title, "Match US price for com.tidepool.quillnote.yearly");
  EXPECT_EQ(matched.changeSet.command, "match-us-prices");
  EXPECT_EQ(matched.changeSet.platform, "");
  EXPECT_EQ(matched.changeSet.appID, kQuillnote);
  EXPECT_FALSE(matched.onApplied);
  ASSERT_EQ(matched.notes.size(), 1u);
  // The number of territories depends on the demo prices and is left open; the start date is not.
  EXPECT_THAT(matched.notes[0], MatchesRegex("[0-9]+ territories change, effective 2023-11-16\\."));
  // Loading it by ID proves that the change set was saved and not just queued.
  EXPECT_EQ(fixture.base.changeSets->load(matched.id()).id, matched.id());
  const changes::ApplyReport report = fixture.applyReview();
  EXPECT_THAT(report.failed, IsEmpty());
  EXPECT_FALSE(report.applied.empty());

  // The matched prices wait as future-dated rows; the removal plans them away.
  const std::int64_t scheduled = fixture.pendingRows()[1].pending;
  // Index 1 is the yearly plan, as the monthly one comes first. The count must be above zero, or
  // the removal would have nothing to do.
  ASSERT_GT(scheduled, 0);
  view.findChild<QPushButton*>("removeButton")->click();
  EXPECT_EQ(view.busy(), "pending");
  ASSERT_TRUE(fixture.settle());
  ASSERT_TRUE(fixture.model->plans().review());
  EXPECT_EQ(fixture.model->plans().review()->title, "Remove pending subscription prices");
  EXPECT_EQ(fixture.model->plans().review()->changeSet.command, "ppp-clear-subs");
  // The expected note is built from the count read above. Only the yearly plan has scheduled
  // prices, hence one subscription.
  EXPECT_THAT(fixture.model->plans().review()->notes,
              ElementsAre(std::to_string(scheduled) + " scheduled price row(s) across 1 subscription(s)."));
  EXPECT_THAT(fixture.applyReview().failed, IsEmpty());
  // Both counts are back at zero, so the removal took away everything that Match US had scheduled.
  EXPECT_EQ(fixture.pendingRows(), (std::vector<pricing::SubscriptionPricing::PendingRow>{
                                       {"com.tidepool.quillnote.monthly", 0}, {kYearly, 0}}));
}

TEST(SubscriptionTools, AnAppWithoutSubscriptionsStillPlansAnEmptyRemoval) {
  ToolsFixture fixture;
  SubscriptionToolsView& view = fixture.open(kFernly);
  ASSERT_EQ(view.subscriptions().state(), State::loaded);
  auto* empty = view.findChild<EmptyStateView*>("emptyPanel");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->findChild<QLabel*>("emptyStateTitle")->text(), "No subscriptions");
  EXPECT_EQ(empty->findChild<QLabel*>("emptyStateDescription")->text(),
            "This app sells no auto-renewable subscriptions.");

  // Puts another plan on the sheet first, so the new one has to wait in the queue.
  fixture.model->plans().setReview(PlannedChange{"Shown", {}, {}, {}, {}, {}, {}});
  view.clearPending();
  ASSERT_TRUE(fixture.settle());
  // Queued behind the plan on screen, saved although it holds nothing.
  EXPECT_EQ(fixture.model->plans().review()->title, "Shown");
  ASSERT_EQ(fixture.model->plans().waitingReviews().size(), 1u);
  const PlannedChange& queued = fixture.model->plans().waitingReviews()[0];
  EXPECT_THAT(queued.changeSet.items, IsEmpty());
  EXPECT_THAT(queued.notes, ElementsAre("0 scheduled price row(s) across 0 subscription(s)."));
  // Even a change set without items can be read back from the store.
  EXPECT_EQ(fixture.base.changeSets->load(queued.id()).command, "ppp-clear-subs");
}

TEST(SubscriptionTools, AFailedToolsMessageStaysUntilAToolSucceeds) {
  ToolsFixture fixture;
  SubscriptionToolsView& view = fixture.open(kQuillnote);
  auto* errorLine = view.findChild<QWidget*>("errorLine");
  // isVisibleTo tells whether the line would show if the view did, so the answer does not depend
  // on a window being open.
  EXPECT_FALSE(errorLine->isVisibleTo(&view));

  // Price requests now fail until heal(), which makes the planning job fail while the loaded list
  // stays.
  fixture.gate->fail("/prices", 404);
  fixture.press(kYearly, "equalizeButton");
  ASSERT_TRUE(fixture.settle());
  ASSERT_TRUE(view.error());
  EXPECT_EQ(view.busy(), std::nullopt);
  EXPECT_TRUE(errorLine->isVisibleTo(&view));
  EXPECT_EQ(view.findChild<QLabel*>("errorText")->text(), *view.error());
  // A failed job queues nothing, and the row can be pressed again.
  EXPECT_FALSE(fixture.model->plans().review());
  EXPECT_TRUE(fixture.row(kYearly)->isEnabled());

  // Still shown while the next tool runs; gone once it has succeeded.
  fixture.gate->heal();
  // Requests can succeed again but are held, so the old message can be checked while the second
  // attempt is running.
  fixture.gate->close();
  fixture.press(kYearly, "equalizeButton");
  EXPECT_TRUE(view.error());
  EXPECT_TRUE(errorLine->isVisibleTo(&view));
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(view.error(), std::nullopt);
  EXPECT_FALSE(errorLine->isVisibleTo(&view));
  ASSERT_TRUE(fixture.model->plans().review());
  EXPECT_EQ(fixture.model->plans().review()->title, "Equalize com.tidepool.quillnote.yearly");
  // No territory lacks a price here, so there is nothing to fill, yet the plan still comes up for
  // review.
  EXPECT_THAT(fixture.model->plans().review()->notes, ElementsAre("0 territories change, effective 2023-11-15."));
}

TEST(SubscriptionTools, FailuresOfTheListAndOfSaving) {
  {
    // A fixture without an account: the load fails before any worker starts, and a tool reports
    // the same message through its own path.
    ToolsFixture fixture(false);
    SubscriptionToolsView& view = fixture.open(kQuillnote);
    ASSERT_EQ(view.subscriptions().state(), State::failed);
    EXPECT_EQ(*view.subscriptions().failure(), "No App Store Connect account; add one in Settings");
    EXPECT_TRUE(view.findChild<EmptyStateView*>("failedPanel"));
    view.clearPending();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(view.error(), "No App Store Connect account; add one in Settings");
    EXPECT_EQ(view.busy(), std::nullopt);
  }
  {
    // Two separate failures: the list cannot be read, and the store refuses to save.
    ToolsFixture fixture(true, std::make_shared<testing::FailingChangeSetStore>());
    fixture.gate->fail("/subscriptionGroups", 404);
    SubscriptionToolsView& view = fixture.open(kQuillnote);
    ASSERT_EQ(view.subscriptions().state(), State::failed);
    // The removal stays available, and a failed save queues nothing.
    auto* remove = view.findChild<QPushButton*>("removeButton");
    EXPECT_TRUE(remove->isEnabled());
    // Requests work again, so the removal gets through its planning and fails only when its plan
    // is saved.
    fixture.gate->heal();
    remove->click();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(view.error(), "The disk is full");
    EXPECT_FALSE(fixture.model->plans().review());
    EXPECT_TRUE(remove->isEnabled());
  }
}

// Rows are matched to the running tool by text alone, so a product with the removal's marker as
// its ID spins during a removal.
TEST(SubscriptionTools, TheRemovalMarkerClashesWithAProductIDPending) {
  ToolsFixture fixture;
  fixture.server->withStore([](demo::DemoStore& store) {
    demo::DemoStore::Stored monthly = *store.find("subscriptions", "6741000211");
    // Changed in the demo store before the view opens, so the first load already lists the product
    // under this ID.
    monthly.attributes["productId"] = "pending";
    store.store(monthly);
  });
  SubscriptionToolsView& view = fixture.open(kQuillnote);
  ASSERT_TRUE(fixture.row("pending"));
  fixture.gate->close();
  view.clearPending();
  EXPECT_TRUE(fixture.spinning("pending"));
  EXPECT_FALSE(fixture.spinning(kYearly));
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_FALSE(fixture.spinning("pending"));
}

TEST(SubscriptionTools, APlanStillReachesReviewAfterTheViewIsGone) {
  ToolsFixture fixture;
  SubscriptionToolsView& view = fixture.open(kQuillnote);
  fixture.gate->close();
  fixture.press(kYearly, "matchButton");
  // Waits until the job has a request at the gate, so the view is deleted in the middle of the
  // work and not before it began.
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  delete &view;
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  // The plan arrives although nobody is left to be told: saving and queuing belong to the model,
  // not to the view.
  ASSERT_TRUE(fixture.model->plans().review());
  EXPECT_EQ(fixture.model->plans().review()->title, "Match US price for com.tidepool.quillnote.yearly");
}

}  // namespace
}  // namespace cvn::app
