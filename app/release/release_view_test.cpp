/*
 * Drives the real release screen against a demo server whose requests can be held back or made to
 * fail, and checks what the user would see. A test usually opens the screen for one demo app, lets
 * the workers settle, acts, and settles again before looking at the report, the messages and the
 * review queue. Closing the gate on a path freezes a load or plan midway, which makes states such
 * as busy, reloading or a switched platform observable without relying on timing. The gate has to
 * be opened again before the fixture can settle.
 */
#include "app/release/release_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/release/preflight_report_view.h"
#include "app/testing/demo_model.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "core/api/asc_error.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app {
namespace {
using demo::testing::kBrightloaf;
using demo::testing::kLanternfish;
using demo::testing::kQuillnote;
using ::testing::ElementsAre;

using testing::FailingChangeSetStore;

// The release screen of one demo app over the demo server, behind a gate the test opens.
struct ReleaseFixture : testing::DemoModel {
  using DemoModel::DemoModel;
  // The gate opens first so that no worker stays stuck on a held request. The view goes next,
  // before the base class, because it keeps a reference to the model that the base owns. Deleting
  // is harmless if a test has already deleted the view, as the pointer is then null.
  ~ReleaseFixture() {
    gate->open();
    delete view;
  }

  // Showing the view is what starts the first load, so a gate must be closed or set to fail before
  // this call if it is to affect that load. Call it once per fixture, since a second view would
  // replace the pointer without deleting the first.
  ReleaseView& open(const std::string& appID) {
    view = new ReleaseView(*model, client::AppRef{appID, "App " + appID, ""});
    view->resize(900, 640);
    view->show();
    return *view;
  }
  // Runs the event loop until the report has an answer and no action or check is under way.
  void settle() {
    // Beyond waiting, this checks that nothing was left half done: a report still loading or an
    // action still busy fails the test. It reads the view, so it cannot be used once the view is
    // deleted.
    EXPECT_TRUE(settleWorkers());
    EXPECT_NE(view->report().state(), Loadable<release::PreflightReport>::State::loading);
    EXPECT_FALSE(view->busy());
  }
  QPushButton& button(const char* name) const { return *view->findChild<QPushButton*>(name); }
  QString placeholderText(const char* name) const {
    auto* placeholder = view->findChild<EmptyStateView*>(name);
    return placeholder ? placeholder->findChild<QLabel*>("emptyStateDescription")->text() : QString("<none>");
  }
  // The plan under review comes first and the waiting ones follow, which gives the order in which
  // the plans were queued.
  std::vector<std::string> queuedTitles() const {
    std::vector<std::string> titles;
    if (model->plans().review()) titles.push_back(model->plans().review()->title);
    for (const auto& plan : model->plans().waitingReviews()) titles.push_back(plan.title);
    return titles;
  }

  QPointer<ReleaseView> view;
};

TEST(ReleaseView, LoadsTheReportThenWhetherASubmissionCanBeWithdrawn) {
  const struct {
    const char* app;
    bool failCheck;
    std::optional<bool> withdrawable;
    const char* recentVersions;  // null: the report itself is shown
  } cases[] = {
      {kQuillnote, false, false, nullptr},
      {kQuillnote, true, std::nullopt, nullptr},
      {kLanternfish, false, true, "Recent versions: 3.1 (Waiting For Review), 3.0.2 (Ready For Distribution)"},
      {kBrightloaf, false, false, "Recent versions: 2.1 (Ready For Distribution)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    ReleaseFixture fixture;
    // Only the second request of the load fails, so the report must still appear while the
    // withdrawal answer stays unknown, with no error shown.
    if (c.failCheck) fixture.gate->fail("/reviewSubmissions", 403);
    ReleaseView& view = fixture.open(c.app);
    fixture.settle();
    ASSERT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::loaded);
    EXPECT_EQ(view.withdrawable(), c.withdrawable);
    // True and unknown both leave the button enabled; just the definite false disables it and
    // changes its help text.
    EXPECT_EQ(fixture.button("withdrawButton").isEnabled(), c.withdrawable != false);
    EXPECT_EQ(fixture.button("withdrawButton").toolTip(), c.withdrawable == false
                                                              ? "No submission is waiting for review"
                                                              : "Cancel the review submission that is waiting or ready");
    const bool hasVersion = c.recentVersions == nullptr;
    for (const char* name : {"renameButton", "attachButton", "submitButton"})
      EXPECT_EQ(fixture.button(name).isEnabled(), hasVersion) << name;
    if (hasVersion) {
      EXPECT_EQ(view.findChild<QLabel*>("reportVersion")->text(), "Version 2.5");
    } else {
      EXPECT_EQ(fixture.placeholderText("nothingToSubmit"), c.recentVersions);
    }
    EXPECT_FALSE(view.error());
  }
}

TEST(ReleaseView, ShowsProgressOnlyUntilTheFirstReportAndReloadsInPlace) {
  ReleaseFixture fixture;
  // Closed before the view opens, so the very first load is caught while the progress panel is up.
  fixture.gate->close("/appStoreVersions");
  ReleaseView& view = fixture.open(kQuillnote);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  EXPECT_NE(view.findChild<QWidget*>("reportLoading"), nullptr);
  EXPECT_TRUE(fixture.button("createVersionButton").isEnabled());
  // Nothing is known about submissions yet, and unknown counts as possible. Rename and Submit need
  // a version from the report, so they have to wait.
  EXPECT_TRUE(fixture.button("withdrawButton").isEnabled());
  EXPECT_FALSE(fixture.button("renameButton").isEnabled());
  EXPECT_FALSE(fixture.button("submitButton").isEnabled());
  fixture.gate->open();
  fixture.settle();
  ASSERT_NE(view.findChild<PreflightReportView*>(), nullptr);
  testing::saveScreenshot(view, "release-report");

  // A reload (as after an applied plan) keeps the report and the last check until they are replaced.
  fixture.gate->close("/appStoreVersions");
  view.reload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  // Gives pending events a chance to change the screen, so the checks below would notice a reload
  // that wrongly brought back the progress panel.
  QCoreApplication::processEvents();
  EXPECT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::loaded);
  EXPECT_EQ(view.findChild<QWidget*>("reportLoading"), nullptr);
  // This is the answer of the first load; the reload has not reached its own check, being held at
  // the versions request.
  EXPECT_EQ(view.withdrawable(), false);
  fixture.gate->open();
  fixture.settle();
  EXPECT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::loaded);
}

TEST(ReleaseView, AFailedLoadOffersTryAgainAndMakesNoCheck) {
  ReleaseFixture fixture;
  // The first request fails, so the load ends there. The app chosen does have a submission to
  // withdraw, which shows that the missing answer comes from the skipped check and not from the
  // data.
  fixture.gate->fail("/appStoreVersions", 403);
  ReleaseView& view = fixture.open(kLanternfish);
  fixture.settle();
  ASSERT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::failed);
  EXPECT_NE(fixture.placeholderText("reportFailed"), "<none>");
  EXPECT_EQ(view.withdrawable(), std::nullopt);  // no check after a failed load
  EXPECT_TRUE(fixture.button("createVersionButton").isEnabled());
  EXPECT_FALSE(fixture.button("submitButton").isEnabled());

  fixture.gate->heal();
  // The click replaces the very placeholder that holds the button, so this also exercises the
  // deferred deletion in showContent().
  view.findChild<EmptyStateView*>("reportFailed")->actionButton()->click();
  fixture.settle();
  EXPECT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::loaded);
  EXPECT_EQ(view.withdrawable(), true);

  // A model without an account fails before any request is made. The load reports it in the
  // placeholder, while an action reports the same text in the error line.
  ReleaseFixture noAccount(false);
  noAccount.open(kQuillnote);
  noAccount.settle();
  ASSERT_NE(noAccount.view->report().failure(), nullptr);
  EXPECT_EQ(*noAccount.view->report().failure(), "No App Store Connect account; add one in Settings");
  noAccount.view->planWithdraw();
  noAccount.settle();
  EXPECT_EQ(noAccount.view->error(), "No App Store Connect account; add one in Settings");
}

TEST(ReleaseView, APlatformSwitchCancelsTheLoadOfTheOldPlatform) {
  ReleaseFixture fixture;
  // Holds the iOS load at its first request, so that the platform changes while it is under way.
  fixture.gate->close("/appStoreVersions");
  ReleaseView& view = fixture.open(kQuillnote);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  fixture.model->catalogue().setPlatform(api::Platform::macOS);
  // The iOS read gives up; only the macOS one is still held.
  ASSERT_TRUE(testing::DemoModel::settleWorkers(1));
  QCoreApplication::processEvents();
  // The cancelled load must not show up as a failure; the new one keeps the screen loading.
  EXPECT_EQ(view.report().state(), Loadable<release::PreflightReport>::State::loading);
  fixture.gate->open();
  fixture.settle();
  const release::PreflightReport* report = view.report().value();
  // The macOS load may also end without a report, so the test insists only that no iOS report
  // appears.
  EXPECT_TRUE(report == nullptr || report->platform == "MAC_OS");
}

TEST(ReleaseView, ASubmissionCheckOfAnotherPlatformLeavesTheReportAlone) {
  ReleaseFixture fixture;
  ReleaseView& view = fixture.open(kQuillnote);
  fixture.settle();
  // Closed after the first load has settled, so the request counted below is that of the
  // submission check, stopped before it can return its iOS report.
  fixture.gate->close("/reviewSubmissions");
  view.planSubmit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  fixture.model->catalogue().setPlatform(api::Platform::macOS);
  // The old report stays up during the new load, so a loaded state alone proves nothing; the wait
  // is for the iOS report to be replaced. The next wait covers a load that passes through the
  // loading state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.report().state() != Loadable<release::PreflightReport>::State::loaded ||
                                           view.report().value()->platform == "MAC_OS"; }));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view.report().state() != Loadable<release::PreflightReport>::State::loading; }));
  fixture.gate->open();
  fixture.settle();
  // Rename and Attach would act on the iOS version the check found.
  const release::PreflightReport* report = view.report().value();
  EXPECT_TRUE(report == nullptr || report->platform == "MAC_OS");
  // Only the report is dropped. The plan itself was made for iOS and stays valid for review, so it
  // is queued all the same.
  EXPECT_THAT(fixture.queuedTitles(), ElementsAre("Submit version 2.5 for review"));
}

// The five buttons share one line where the pane has room; in a narrower pane the first four
// wrap, each still as wide as its text and inside the view, "Submit for Review…" at the right.
TEST(ReleaseView, TheButtonRowWrapsRatherThanSqueezeItsButtons) {
  ReleaseFixture fixture;
  ReleaseView& view = fixture.open(kQuillnote);
  fixture.settle();
  const char* names[] = {"createVersionButton", "renameButton", "attachButton", "withdrawButton", "submitButton"};
  // The widths lie on either side of the limit of 800 used below: at 900 the buttons must share
  // one line, at 460 they must not.
  for (const int width : {900, 460}) {
    SCOPED_TRACE(width);
    view.resize(width, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.width(), width);  // its minimum is no wider than its widest button
    // Collects the distinct vertical positions, so its size is the number of lines the buttons
    // stand on.
    std::set<int> lines;
    for (const char* name : names) {
      const QPushButton& button = fixture.button(name);
      lines.insert(button.mapTo(&view, QPoint(0, 0)).y());
      EXPECT_GE(button.width(), button.sizeHint().width()) << name;
      // The visible part equals the full rectangle only if no edge of the view or of a parent cuts
      // the button off.
      EXPECT_EQ(button.visibleRegion().boundingRect(), button.rect()) << name;
    }
    EXPECT_EQ(lines.size() == 1, width > 800);
    const QPushButton& submit = fixture.button("submitButton");
    // Takes the button's right edge in the view's coordinates. At width 460 it has to lie beyond
    // 440, which leaves room for the row's margin.
    EXPECT_GT(submit.mapTo(&view, QPoint(submit.width(), 0)).x(), width - 20);
  }
}

TEST(ReleaseView, ActionsDisableTheRowButNotThePlaceholdersAndAnAppliedPlanReloads) {
  ReleaseFixture fixture;
  ReleaseView& view = fixture.open(kLanternfish);
  fixture.settle();
  testing::saveScreenshot(view, "release-placeholder");
  // Holds the withdrawal plan on its request, so that the busy state lasts long enough to be
  // examined.
  fixture.gate->close("/reviewSubmissions");
  fixture.button("withdrawButton").click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  EXPECT_EQ(view.busy(), "Planning…");
  EXPECT_TRUE(view.findChild<QWidget*>("busyIndicator")->isVisible());
  for (const char* name : {"createVersionButton", "withdrawButton"}) EXPECT_FALSE(fixture.button(name).isEnabled());
  // The placeholder is outside the button row, so the busy state does not reach it.
  EXPECT_TRUE(view.findChild<EmptyStateView*>("nothingToSubmit")->actionButton()->isEnabled());
  fixture.gate->open();
  fixture.settle();

  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Withdraw from review"));
  EXPECT_THAT(fixture.model->plans().review()->notes,
              ElementsAre("The version goes back to Developer Rejected and can be edited and submitted again."));
  // Applying the plan should trigger the screen's own reload; the test never calls reload()
  // itself.
  const auto applied = testing::await<changes::ApplyReport>(
      [&](Done<changes::ApplyReport> done) { fixture.model->plans().apply(*fixture.model->plans().review(), std::move(done)); });
  ASSERT_TRUE(applied.ok());
  fixture.settle();
  const release::PreflightReport* report = view.report().value();
  ASSERT_NE(report, nullptr);
  // Version 3.1 was waiting for review, so it counted as nothing to submit. Once withdrawn it is
  // rejected by the developer and can be worked on, so the new report names it.
  EXPECT_EQ(report->version, "3.1");
  EXPECT_EQ(report->versionState, "DEVELOPER_REJECTED");
}

TEST(ReleaseView, EachActionEndsInAPlanANoticeOrAnError) {
  enum class Action { create, rename, attach, withdraw, submit };
  // In each row just one of title, notice and error is set, and the loop also checks that the
  // other two outcomes stay absent.
  const struct {
    const char* app;
    Action action;
    std::optional<std::string> argument;
    const char* title;   // the plan handed over
    const char* notice;  // or the "Nothing to do" message
    const char* error;   // or the start of the error line
  } cases[] = {
      {kQuillnote, Action::create, std::nullopt, nullptr,
       "Version 2.5 is still Prepare For Submission, so it is the one to work on. A new version can be created once "
       "it is live.",
       nullptr},
      {kBrightloaf, Action::create, "2.2", "Create version 2.2", nullptr, nullptr},
      {kQuillnote, Action::rename, "2.5", nullptr, "The version is already 2.5.", nullptr},
      {kQuillnote, Action::rename, "2.6", "Rename version to 2.6", nullptr, nullptr},
      {kBrightloaf, Action::rename, "2.2", nullptr, nullptr, "Latest version 2.1 is"},
      {kQuillnote, Action::attach, "250", nullptr, "Build 250 is already attached to version 2.5.", nullptr},
      {kQuillnote, Action::withdraw, std::nullopt, nullptr, "No submission is waiting for review.", nullptr},
      {kQuillnote, Action::submit, std::nullopt, "Submit version 2.5 for review", nullptr, nullptr},
      {kBrightloaf, Action::submit, std::nullopt, nullptr, "There is no version waiting to be submitted.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " " + std::to_string(static_cast<int>(c.action)) + " " + c.argument.value_or("-"));
    // A fresh fixture for every row keeps queued plans and earlier messages from leaking into the
    // next case.
    ReleaseFixture fixture;
    ReleaseView& view = fixture.open(c.app);
    fixture.settle();
    switch (c.action) {
      case Action::create: view.planCreateVersion(c.argument); break;
      // The argument is read without a test, so rows that rename or attach have to supply one.
      // Creating passes it on as it is, since a version is optional there.
      case Action::rename: view.planRename(*c.argument); break;
      case Action::attach: view.planAttachBuild(*c.argument); break;
      case Action::withdraw: view.planWithdraw(); break;
      case Action::submit: view.planSubmit(); break;
    }
    fixture.settle();
    // A row without a title expects an empty queue, so a notice or an error must not leave a plan
    // behind.
    EXPECT_EQ(fixture.queuedTitles(), c.title ? std::vector<std::string>{c.title} : std::vector<std::string>{});
    EXPECT_EQ(view.notice(), c.notice ? std::optional<QString>(c.notice) : std::nullopt);
    if (c.error) {
      ASSERT_TRUE(view.error());
      // Only the beginning is compared, which leaves the rest of the core's message free to
      // change.
      EXPECT_TRUE(view.error()->startsWith(c.error)) << view.error()->toStdString();
    } else {
      EXPECT_FALSE(view.error());
    }
    if (c.notice) {
      auto* alert = view.findChild<QMessageBox*>("nothingToDo");
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(alert->windowTitle(), "Nothing to do");
      EXPECT_EQ(alert->text(), "Nothing to do");
      EXPECT_EQ(alert->informativeText(), c.notice);
      // Escape stands for any way of dismissing the alert. The notice must go with it, and the
      // wait allows for that happening through the event loop.
      QTest::keyClick(alert, Qt::Key_Escape);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !view.notice(); }));
    }
    if (c.title && std::string(c.title).starts_with("Submit")) {
      // Only the first note is fixed; readiness warnings of the demo app may follow it.
      EXPECT_EQ(fixture.model->plans().review()->notes.front(), "This sends the version to Apple for App Review.");
    }
  }
}

TEST(ReleaseView, PlansQueueInOrderAndOutliveTheScreen) {
  ReleaseFixture fixture;
  ReleaseView& view = fixture.open(kQuillnote);
  fixture.settle();
  view.planRename("2.6");
  fixture.settle();
  // The rename is merely queued and not applied, so the submission is still planned for version
  // 2.5.
  view.planSubmit();
  fixture.settle();
  view.planRename("2.7");
  fixture.settle();
  EXPECT_THAT(fixture.queuedTitles(),
              ElementsAre("Rename version to 2.6", "Submit version 2.5 for review", "Rename version to 2.7"));

  // A plan under way when the screen goes still reaches the queue.
  fixture.gate->close("/appStoreVersions");
  view.planRename("2.8");
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  // The fixture's pointer becomes null here, so its destructor has nothing left to delete. From
  // now on the test waits on the queue, as settle() would need the view.
  delete fixture.view;
  fixture.gate->open();
  // Three plans were queued before, so the fourth can only be the one that was under way when the
  // screen was deleted.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.queuedTitles().size() == 4; }));
  EXPECT_EQ(fixture.queuedTitles().back(), "Rename version to 2.8");
}

TEST(ReleaseView, APlanThatCannotBeSavedIsNotQueued) {
  // The store refuses to save, which makes an otherwise good plan fail at the point of being
  // queued.
  ReleaseFixture fixture(true, std::make_shared<FailingChangeSetStore>());
  ReleaseView& view = fixture.open(kQuillnote);
  fixture.settle();
  view.planRename("2.6");
  fixture.settle();
  // The failure of the store comes back through finishPlan() like any other, with its text in the
  // error line.
  EXPECT_EQ(view.error(), "The disk is full");
  EXPECT_TRUE(fixture.queuedTitles().empty());
  EXPECT_TRUE(view.findChild<QWidget*>("errorLine")->isVisible());
  // The next action clears the line as it starts.
  fixture.gate->close("/appStoreVersions");
  view.planWithdraw();
  // Checked straight after the call, without running the event loop: the old error is cleared
  // before the work is handed over, and not when its result arrives.
  EXPECT_FALSE(view.error());
  EXPECT_FALSE(view.findChild<QWidget*>("errorLine")->isVisible());
}

}  // namespace
}  // namespace cvn::app
