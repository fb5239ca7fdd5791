/*
 * Drives the store-listing screen against the demo server and checks both what the widgets show
 * and which plans end up queued. A test builds a ListingFixture, opens the view on one demo app,
 * settles until the load has answered, and then acts through fields, menus and buttons. The gate
 * holds, fails or releases requests, which lets a test look at the screen in the middle of a load
 * or a job. Open must come before the fixture's other helpers and settle before reading the
 * reports, because the helpers dereference the view and its loaded value unchecked. The last two
 * tests do without the fixture and reach the screen through a main window and through the screen
 * registry.
 */
#include "app/listing/localization_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/listing/locale_editor.h"
#include "app/listing/locale_picker.h"
#include "app/sheet/change_set_sheet.h"
#include "app/shell/corvane_app.h"
#include "app/shell/main_window.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/widgets/semantic_colors.h"
#include "app/testing/demo_model.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/qt_printers.h"
#include "app/testing/row_colors.h"
#include "app/testing/screenshot.h"
#include "app/testing/shell_fixture.h"
#include "core/ai/ai_error.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/localization/testing/echo_translation.h"

namespace cvn::app {
namespace {
using demo::testing::kLanternfish;
using demo::testing::kQuillnote;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = LocalizationView::Reports::State;

// The store-listing screen of one demo app over the demo server, behind a gate the test opens,
// with a fake translation backend and a translation service that the test switches on and off.
struct ListingFixture : testing::DemoModel {
  explicit ListingFixture(bool withAccount = true, std::shared_ptr<changes::ChangeSetStore> store = nullptr)
      : DemoModel(withAccount, std::move(store)) {}
  // The gate opens first so that no request stays held while the view goes. The view has no
  // parent, so it is deleted here. This body runs before the members are destroyed, so the option
  // callbacks, which read them through the fixture, stay valid as long as the view lives.
  ~ListingFixture() {
    gate->open();
    delete view;
  }

  // Call it once per fixture: a second call would overwrite the only pointer that the destructor
  // deletes. The callbacks capture the fixture itself and read serviceAvailable when they are
  // called, so a test may switch the service before or after opening.
  LocalizationView& open(const std::string& appID) {
    LocalizationView::Options options;
    options.makeTranslator = [this] { return echo.translator; };
    options.translationAvailable = [this] { return serviceAvailable; };
    options.openSettings = [this] { ++settingsOpened; };
    view = new LocalizationView(*model, client::AppRef{appID, "App " + appID, ""}, std::move(options));
    view->resize(1000, 700);
    view->show();
    return *view;
  }
  // Runs the event loop until the listing has an answer and no job is under way.
  void settle() {
    // Without an argument this waits for the workers to finish altogether; tests that keep one
    // request held on purpose call settleWorkers(1) instead. A failed load also counts as settled,
    // since only the loading state is ruled out.
    EXPECT_TRUE(settleWorkers());
    EXPECT_NE(view->reports().state(), State::loading);
    EXPECT_FALSE(view->work());
  }
  // The name must match an existing object exactly, because the pointer found is dereferenced
  // without a check. The same holds for the lookups below.
  QAction& action(const char* name) const { return *view->findChild<QAction*>(name); }
  QToolButton& toolButton(const char* name) const { return *view->findChild<QToolButton*>(name); }
  QListWidget& list() const { return *view->findChild<QListWidget*>("localeList"); }
  // Looked up anew on each call, so the result belongs to the editor of the locale selected now.
  // It needs a loaded listing, as there is no editor to search before that.
  QLineEdit& field(const char* key) const { return *view->editor()->findChild<QLineEdit*>(QString("field-") + key); }
  std::vector<std::string> locales() const {
    std::vector<std::string> codes;
    for (const auto& report : *view->reports().value()) codes.push_back(report.locale);
    return codes;
  }
  // The reference points into the view's loaded value, so use it at once and do not keep it across
  // a reload. An unknown locale throws, which ends the test as a failure instead of returning
  // something made up.
  const localization::MetadataReport& report(const std::string& locale) const {
    for (const auto& report : *view->reports().value()) {
      if (report.locale == locale) return report;
    }
    throw std::runtime_error("no " + locale);
  }
  // Rows count from 0 in the order of locales(). isVisibleTo asks whether the mark would show if
  // the list did, so the answer does not depend on the state of the window around it.
  bool editedMark(int row) const {
    return list().itemWidget(list().item(row))->findChild<QLabel*>("editedMark")->isVisibleTo(&list());
  }
  // The plan under review comes first and the waiting ones follow in their order, so ElementsAre
  // checks the order as well as the titles.
  std::vector<std::string> queuedTitles() const {
    std::vector<std::string> titles;
    if (model->plans().review()) titles.push_back(model->plans().review()->title);
    for (const auto& plan : model->plans().waitingReviews()) titles.push_back(plan.title);
    return titles;
  }
  // Types into a field of the selected locale as the user would.
  void type(const char* key, const QString& text) {
    // Selecting everything first makes the keystrokes replace the old text instead of adding to
    // it. Real key events also emit textEdited, which a plain setText would not.
    field(key).selectAll();
    QTest::keyClicks(&field(key), text);
  }

  localization::testing::EchoTranslation echo;
  bool serviceAvailable = true;
  int settingsOpened = 0;
  // A QPointer turns null when the view is deleted elsewhere, so the destructor's delete cannot
  // hit it twice.
  QPointer<LocalizationView> view;
};

TEST(LocalizationView, LoadsTheNewestVersionsLocalesAndSelectsTheFirst) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  // The event loop has not run since open() returned, so the first load cannot have been delivered
  // yet and the placeholder must be there.
  EXPECT_NE(view.findChild<QWidget*>("reportsLoading"), nullptr);
  f.settle();
  ASSERT_EQ(view.reports().state(), State::loaded);
  // The six locales, their order and version 2.5 are facts of the demo data; a change there has to
  // be carried over to this test.
  EXPECT_EQ(f.locales().size(), 6u);
  EXPECT_EQ(f.locales().front(), "en-US");
  EXPECT_EQ(view.selected(), "en-US");
  EXPECT_EQ(view.loadedPlatform(), api::Platform::iOS);
  EXPECT_EQ(view.findChild<QLabel*>("versionLabel")->text(), "Version 2.5");
  EXPECT_EQ(view.findChild<QLabel*>("countLabel")->text(), "6 locales");
  ASSERT_NE(view.editor(), nullptr);
  EXPECT_TRUE(view.editor()->editable());
  EXPECT_EQ(view.editor()->report().locale, "en-US");
  testing::saveScreenshot(view, "localization-quillnote");

  // A row chosen in the list has to move both the selected code and the editor. Checking only one
  // would miss an editor that still shows the previous locale.
  f.list().setCurrentRow(2);
  EXPECT_EQ(view.selected(), f.locales()[2]);
  EXPECT_EQ(view.editor()->report().locale, f.locales()[2]);
}

// Both lines of the row clicked last are drawn in the highlight's text colour, and the row
// selected before returns to its own colours (the click goes through the view's own selection).
TEST(LocalizationView, ClickedRowsDrawTheirLinesForTheSelection) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  // Finds a row by the locale code in the item's user data, so the test does not depend on the
  // position of a language. An unknown code records a failure and yields an invalid index, and the
  // test goes on.
  auto row = [&](const char* locale) {
    for (int i = 0; i < f.list().count(); ++i) {
      if (f.list().item(i)->data(Qt::UserRole).toString() == locale) return f.list().model()->index(i, 0);
    }
    ADD_FAILURE() << "no row " << locale;
    return QModelIndex();
  };
  EXPECT_TRUE(testing::drawnSelected(f.list(), row("en-US")));  // selected as the listing appears
  testing::clickRow(f.list(), row("de-DE"));
  EXPECT_EQ(view.selected(), "de-DE");
  EXPECT_TRUE(testing::drawnSelected(f.list(), row("de-DE")));
  EXPECT_TRUE(testing::drawnUnselected(f.list(), row("en-US")));
  testing::clickRow(f.list(), row("es-ES"));
  EXPECT_EQ(view.selected(), "es-ES");
  EXPECT_TRUE(testing::drawnSelected(f.list(), row("es-ES")));
  EXPECT_TRUE(testing::drawnUnselected(f.list(), row("de-DE")));
  testing::saveScreenshot(view, "localization-selected-row");
  view.setSelected("en-US");  // a selection made by the screen itself
  EXPECT_TRUE(testing::drawnSelected(f.list(), row("en-US")));
  EXPECT_TRUE(testing::drawnUnselected(f.list(), row("es-ES")));
}

TEST(LocalizationView, DraftsMarkTheirRowAtOnceAndSurviveAReloadWhileTheyDiffer) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  f.list().setCurrentRow(1);
  const std::string locale = f.locales()[1];
  // A copy, not a reference: the report belongs to the loaded value, which the reload below
  // replaces, and the text is typed back after that.
  const std::string loaded = *f.report(locale).keywords;
  f.type("keywords", "ink,paper");
  EXPECT_TRUE(f.editedMark(1));
  EXPECT_FALSE(f.editedMark(0));
  // Only fields that differ from the loaded report are listed, so one changed field gives exactly
  // one pair.
  EXPECT_EQ(view.editedFields(f.report(locale)), (ListingFields{{"keywords", "ink,paper"}}));

  // A reload on the same platform keeps the list on screen, the draft and the selection.
  f.gate->close("/appStoreVersions");
  view.load();
  // Waiting until the request is really held makes sure the next checks look at a reload under
  // way, not at one that has not started or has already ended.
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  EXPECT_EQ(view.reports().state(), State::loaded);
  EXPECT_EQ(view.findChild<QWidget*>("reportsLoading"), nullptr);
  f.gate->open();
  f.settle();
  EXPECT_EQ(view.selected(), locale);
  EXPECT_EQ(view.drafts().count(locale), 1u);
  EXPECT_EQ(f.field("keywords").text(), "ink,paper");
  EXPECT_TRUE(f.editedMark(1));

  // Typed back to the loaded text: unmarked at once, and the next load drops the draft.
  f.type("keywords", QString::fromStdString(loaded));
  // Only the mark is checked here, because it follows the comparison with the loaded text at once
  // while the draft itself may stay until the load below.
  EXPECT_FALSE(f.editedMark(1));
  view.load();
  f.settle();
  EXPECT_THAT(view.drafts(), IsEmpty());
}

TEST(LocalizationView, APlatformSwitchMidLoadDropsTheOldLoadAndEveryDraft) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  // The draft is typed before the switch so that the switch has something to drop besides the held
  // load.
  f.type("name", "Quillnote Pro");
  ASSERT_EQ(view.drafts().size(), 1u);

  f.gate->close("/appStoreVersions");
  view.load();  // a reload of iOS, held
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  f.model->catalogue().setPlatform(api::Platform::macOS);
  // Nothing runs the event loop between the switch and these checks, so the drafts and the old
  // list have to be gone by the time setPlatform returns.
  EXPECT_THAT(view.drafts(), IsEmpty());
  EXPECT_EQ(view.reports().state(), State::loading);
  EXPECT_NE(view.findChild<QWidget*>("reportsLoading"), nullptr);
  f.gate->open();
  f.settle();
  ASSERT_EQ(view.reports().state(), State::loaded);
  EXPECT_EQ(view.loadedPlatform(), api::Platform::macOS);
  // A late iOS answer written over the macOS one would show up here, even if loadedPlatform had
  // the right value.
  for (const auto& report : *view.reports().value()) EXPECT_EQ(report.platform, "MAC_OS");
  // Quillnote's macOS version is live: read-only, with the lock line.
  ASSERT_NE(view.editor(), nullptr);
  EXPECT_FALSE(view.editor()->editable());
  EXPECT_NE(view.editor()->findChild<QWidget*>("lockLine"), nullptr);
  testing::saveScreenshot(view, "localization-read-only");
}

TEST(LocalizationView, ACancelledLoadWritesNothingEvenWhenThePlatformIsBack) {
  ListingFixture f;
  // Closed before the view opens, so that the very first load is the one held.
  f.gate->close("/appStoreVersions");
  LocalizationView& view = f.open(kQuillnote);
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  // Away and back before the first iOS load has answered: it is cancelled, and its cancellation
  // arrives while the platform is iOS again.
  f.model->catalogue().setPlatform(api::Platform::macOS);
  f.model->catalogue().setPlatform(api::Platform::iOS);
  ASSERT_TRUE(testing::DemoModel::settleWorkers(1));  // only the newest load is still held
  // The platform alone cannot tell the cancelled load from the current one, since both are for
  // iOS. If the cancelled outcome were written, the state would no longer be loading and the
  // failure view could appear.
  EXPECT_EQ(view.reports().state(), State::loading);
  EXPECT_EQ(view.findChild<EmptyStateView*>("reportsFailed"), nullptr);
  f.gate->open();
  f.settle();
  EXPECT_EQ(view.reports().state(), State::loaded);
  EXPECT_EQ(view.loadedPlatform(), api::Platform::iOS);
}

TEST(LocalizationView, AFailedLoadOffersTryAgainAndKeepsTheMenusOff) {
  ListingFixture f;
  // Requests to this path answer with status 403 until heal() is called, so the retry below would
  // fail again without it.
  f.gate->fail("/appStoreVersions", 403);
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  ASSERT_EQ(view.reports().state(), State::failed);
  auto* failed = view.findChild<EmptyStateView*>("reportsFailed");
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(f.toolButton("translateMenuButton").isEnabled());
  EXPECT_FALSE(f.action("fillFromEnglish").isEnabled());
  EXPECT_FALSE(f.action("removeLocales").isEnabled());
  // Reload stays enabled although the menus that need a loaded listing are off; it is a second way
  // out of the failed state next to the button.
  EXPECT_TRUE(f.action("reloadAction").isEnabled());

  f.gate->heal();
  failed->actionButton()->click();
  f.settle();
  EXPECT_EQ(view.reports().state(), State::loaded);
  EXPECT_TRUE(f.action("fillFromEnglish").isEnabled());

  // Without an account the load also ends as failed, so settle() works unchanged. The exact
  // sentence is checked because the user reads it and it names the way to go on.
  ListingFixture noAccount(false);
  noAccount.open(kQuillnote);
  noAccount.settle();
  ASSERT_NE(noAccount.view->reports().failure(), nullptr);
  EXPECT_EQ(*noAccount.view->reports().failure(), "No App Store Connect account; add one in Settings");
}

TEST(LocalizationView, WithoutATranslationServiceTheMenuOffersSettingsAndOnlyFill) {
  ListingFixture f;
  // Set before open(), so the menus are in the state without a service from the beginning.
  f.serviceAvailable = false;
  f.open(kQuillnote);
  f.settle();
  EXPECT_TRUE(f.action("translationHint").isVisible());
  EXPECT_TRUE(f.action("chooseTranslationService").isVisible());
  EXPECT_FALSE(f.action("addLanguages").isEnabled());
  EXPECT_FALSE(f.action("addEveryMissingLanguage").isEnabled());
  EXPECT_FALSE(f.action("retranslateAll").isEnabled());
  EXPECT_TRUE(f.action("fillFromEnglish").isEnabled());
  f.action("chooseTranslationService").trigger();
  EXPECT_EQ(f.settingsOpened, 1);

  // The Settings window closing (any window) makes the screen look again.
  f.serviceAvailable = true;
  // A plain widget takes the part of the Settings window, which shows that the view reacts to a
  // window closing and not to one particular class. The checks follow without settling, so the
  // menus must be updated by the time close() returns.
  QWidget settings;
  settings.show();
  settings.close();
  EXPECT_TRUE(f.view->translationAvailable());
  EXPECT_FALSE(f.action("translationHint").isVisible());
  EXPECT_TRUE(f.action("addLanguages").isEnabled());
  EXPECT_TRUE(f.action("retranslateAll").isEnabled());
}

TEST(LocalizationView, AnEditIsReviewedAppliedAndThenLosesItsMark) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  f.type("subtitle", "Notes in ink");
  ASSERT_TRUE(f.editedMark(0));
  view.editor()->findChild<QPushButton*>("reviewButton")->click();
  // The job text is set within the click, before the event loop runs again, so the user sees at
  // once that something started.
  EXPECT_EQ(view.work(), "Planning…");
  f.settle();
  EXPECT_FALSE(view.error());
  ASSERT_THAT(f.queuedTitles(), ElementsAre("Edit English (United States)"));

  bool applied = false;
  // The flag is set only by a successful outcome. A failed apply therefore shows up as the wait
  // below running out.
  f.model->plans().apply(*f.model->plans().review(), [&applied](const Outcome<changes::ApplyReport>& o) { applied = o.ok(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return applied; }, 10'000));
  f.settle();  // onApplied reloaded the screen
  // This reads the reloaded report and not the draft, so it proves that the text reached the demo
  // server and came back.
  EXPECT_EQ(f.report("en-US").subtitle, "Notes in ink");
  EXPECT_THAT(view.drafts(), IsEmpty());
  EXPECT_FALSE(f.editedMark(0));
}

TEST(LocalizationView, CancelStopsEveryRunningJobAndShowsNoError) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  // No path is given, so the hold is not limited to one kind of request and catches whatever the
  // jobs ask for first.
  f.gate->close();
  f.action("copySupportURLs").trigger();
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  EXPECT_EQ(view.work(), "Planning…");
  EXPECT_FALSE(f.toolButton("moreMenuButton").isEnabled());
  EXPECT_FALSE(f.action("reloadAction").isEnabled());

  // The editor's review stays available during a job; the header shows the newest job.
  f.type("keywords", "ink");
  auto* review = view.editor()->findChild<QPushButton*>("reviewButton");
  ASSERT_TRUE(review->isEnabled());
  // Called directly because the menu button is disabled during a job. It makes a second job run
  // beside the held one, so that Cancel has two to stop.
  view.removeLocales({"de-DE"});
  EXPECT_EQ(view.work(), "Planning removal…");

  view.findChild<QPushButton*>("cancelButton")->click();
  // The gate is still closed here. Settling can succeed only because the cancelled jobs give up
  // their held requests; nothing has answered them.
  f.settle();
  EXPECT_FALSE(view.work());
  EXPECT_FALSE(view.error());
  EXPECT_THAT(f.queuedTitles(), IsEmpty());
  EXPECT_TRUE(f.toolButton("moreMenuButton").isEnabled());
}

TEST(LocalizationView, TheHeaderShowsTheNewestJobAndClearsOnlyWhenTheLastEnds) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  f.gate->close();
  view.removeLocales({"de-DE"});
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  // A review without edits is refused before anything is read: it ends while the removal waits.
  view.reviewEdits(f.report("en-US"));
  // The header now shows the second job. When that one ends, the text must fall back to the
  // removal that started earlier, instead of being cleared.
  EXPECT_EQ(view.work(), "Planning…");
  ASSERT_TRUE(testing::DemoModel::settleWorkers(1));
  EXPECT_EQ(view.work(), "Planning removal…");
  // The refused review has left its error although the removal still runs: an error belongs to the
  // job that ended and does not wait for the others.
  EXPECT_TRUE(view.error());
  EXPECT_TRUE(view.findChild<QWidget*>("workIndicator")->isVisible());
  f.gate->open();
  f.settle();
  EXPECT_FALSE(view.findChild<QWidget*>("workIndicator")->isVisible());
  // One title only: the refused review queued nothing, and its error did not stop the removal's
  // plan from being queued.
  EXPECT_THAT(f.queuedTitles(), ElementsAre("Remove 1 locale"));
}

TEST(LocalizationView, APlanThatCannotBeSavedShowsTheErrorAndQueuesNothing) {
  // The store fails when a plan is saved, so the job gets through its planning and ends at its
  // last step. The checks below show that such a plan is not queued in memory either.
  ListingFixture f(true, std::make_shared<testing::FailingChangeSetStore>());
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  f.type("keywords", "ink");
  view.reviewEdits(f.report("en-US"));
  f.settle();
  EXPECT_EQ(view.error(), "The disk is full");
  EXPECT_TRUE(view.findChild<QWidget*>("errorLine")->isVisible());
  // Plain text keeps characters such as < in an error message as they are, where Qt would
  // otherwise guess whether the text is rich text.
  EXPECT_EQ(view.findChild<QLabel*>("errorText")->textFormat(), Qt::PlainText);
  EXPECT_THAT(f.queuedTitles(), IsEmpty());

  // The next job clears the error when it starts.
  f.gate->close();
  // The gate was closed first so that this job cannot finish: a missing error then comes from its
  // start and not from its result. The fixture's destructor releases it.
  view.fillFromEnglish();
  EXPECT_FALSE(view.error());
}

TEST(LocalizationView, NothingToDoShowsTheAlertAndOKClearsIt) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  // The listing already has en-US, so nothing remains of the request. The outcome is a notice,
  // which is neither an error nor a plan.
  view.addLanguages(std::vector<std::string>{"en-US"});  // nothing to add
  f.settle();
  ASSERT_TRUE(view.notice());
  auto* alert = view.findChild<QMessageBox*>("nothingToDo");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->textFormat(), Qt::PlainText);
  EXPECT_EQ(alert->text(), "Nothing to do");
  EXPECT_EQ(alert->informativeText(), *view.notice());
  alert->button(QMessageBox::Ok)->click();
  EXPECT_FALSE(view.notice());
  EXPECT_THAT(f.queuedTitles(), IsEmpty());
}

TEST(LocalizationView, ThePickersOfferMissingLanguagesAndEveryLocaleButEnglish) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  view.showRemoveLocales();
  auto* remove = view.findChild<LocalePickerSheet*>();
  ASSERT_NE(remove, nullptr);
  std::vector<std::string> offered;
  // The sheet's list has the same object name as the view's own, so the search has to start at the
  // sheet.
  auto* rows = remove->findChild<QListWidget*>("localeList");
  for (int i = 0; i < rows->count(); ++i) offered.push_back(rows->item(i)->data(Qt::UserRole).toString().toStdString());
  const std::vector<std::string> locales = f.locales();
  // The comparison below skips the first locale, which is right only when that one is English.
  // With six locales, the remaining five must be offered in the same order.
  ASSERT_EQ(locales.front(), "en-US");
  EXPECT_EQ(offered, std::vector<std::string>(locales.begin() + 1, locales.end()));
  rows->item(0)->setCheckState(Qt::Checked);
  remove->findChild<QPushButton*>("planButton")->click();
  EXPECT_EQ(view.work(), "Planning removal…");
  f.settle();
  EXPECT_THAT(f.queuedTitles(), ElementsAre("Remove 1 locale"));

  // The removal is only queued, not applied, so the listing still has its locales and none of them
  // may count as missing.
  const std::vector<std::string> missing = view.missingLocales();
  EXPECT_FALSE(missing.empty());
  for (const std::string& code : locales) EXPECT_THAT(missing, ::testing::Not(::testing::Contains(code)));
}

TEST(LocalizationView, RetranslatingAsksFirstAndDismissingDoesNothing) {
  ListingFixture f;
  LocalizationView& view = f.open(kQuillnote);
  f.settle();
  f.action("retranslateAll").trigger();
  auto* box = view.findChild<QMessageBox*>("confirmRetranslate");
  ASSERT_NE(box, nullptr);
  box->button(QMessageBox::Cancel)->click();
  EXPECT_FALSE(view.work());

  f.action("retranslateAll").trigger();
  // Looked up again because the pointer from the first round must not be used once its box was
  // dismissed.
  box = view.findChild<QMessageBox*>("confirmRetranslate");
  ASSERT_NE(box, nullptr);
  box->findChild<QPushButton*>("retranslateButton")->click();
  EXPECT_EQ(view.work(), "Retranslating every locale…");
  f.settle();
  EXPECT_FALSE(view.error());
  EXPECT_THAT(f.queuedTitles(), ElementsAre("Retranslate every locale from en-US"));
}

TEST(LocalizationView, OverLimitTextsOnTheDemoShowRedCounters) {
  ListingFixture f;
  LocalizationView& view = f.open(kLanternfish);
  f.settle();
  view.setSelected("fr-FR");
  ASSERT_NE(view.editor(), nullptr);
  QLabel* counter = view.editor()->findChild<QLabel*>("counter-subtitle");
  // The demo's French subtitle has 33 characters where 30 are allowed, so the text shows the count
  // first and the limit second.
  EXPECT_EQ(counter->text(), "33/30");
  // The expected red is worked out from the parent's palette, because the counter's own palette
  // already carries the colour being tested.
  EXPECT_EQ(counter->palette().color(QPalette::WindowText),
            semanticColor(SemanticColor::red, counter->parentWidget()->palette()));
  EXPECT_FALSE(view.editor()->findChild<QPushButton*>("reviewButton")->isEnabled());
  testing::saveScreenshot(view, "localization-over-limit");
}

// The whole program on the demo account: the section picker opens the screen, a reviewed edit opens
// the plan sheet, and the applied plan leaves the row unmarked.
TEST(LocalizationView, InTheMainWindowAReviewedEditOpensThePlanSheet) {
  // The factories registered below capture demo and echo by reference. Locals are destroyed in
  // reverse order, so declaring these two first keeps them alive until the app and its windows are
  // gone.
  testing::DemoModel demo;
  localization::testing::EchoTranslation echo;
  ScreenRegistry registry;
  registerScreens(registry);
  // Registered after registerScreens, so that the section gets this factory with its fake
  // translation backend in place of the standard one.
  registry.registerSection(AppSection::localization, [&echo](AppModel& model, const client::AppRef& app, QWidget* parent) {
    LocalizationView::Options options;
    options.makeTranslator = [&echo] { return echo.translator; };
    options.translationAvailable = [] { return true; };
    return new LocalizationView(model, app, std::move(options), parent);
  });
  // The sheet reads the test's clock, on which the plans were made.
  registry.registerPlanSheet([&demo](AppModel& model, const PlannedChange& planned, QDialog& sheet) {
    return new ChangeSetSheet(model.catalogue(), model.plans(), planned, sheet, demo.base.clock.function());
  });
  CorvaneApp::Options options = testing::demoAppOptions(demo);
  CorvaneApp app(std::move(registry), std::move(options));
  MainWindow* window = app.newWindow();
  AppModel& model = app.model();
  // The apps load in the background, and the selection below needs the list to be there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.catalogue().apps().state() == Loadable<CatalogueModel::Apps>::State::loaded; }, 10'000));
  model.catalogue().setSelection(SidebarItem::app(kQuillnote));
  auto* section = window->findChild<QToolButton*>("section-localization");
  ASSERT_NE(section, nullptr);
  section->click();
  LocalizationView* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The click may create the screen later, so each poll searches again and the pointer left
    // after the wait is the one found loaded.
    view = window->findChild<LocalizationView*>();
    return view != nullptr && view->reports().state() == State::loaded;
  }, 10'000));
  EXPECT_EQ(view->reports().value()->size(), 6u);

  auto* subtitle = view->editor()->findChild<QLineEdit*>("field-subtitle");
  subtitle->selectAll();
  QTest::keyClicks(subtitle, "Notes in ink");
  view->editor()->findChild<QPushButton*>("reviewButton")->click();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    sheet = window->findChild<QDialog*>("planSheet");
    return sheet != nullptr && sheet->isVisible();
  }, 10'000));
  ASSERT_NE(sheet->findChild<ChangeSetSheet*>(), nullptr);
  testing::saveScreenshot(*window, "localization-plan-sheet");
  sheet->findChild<QPushButton*>("applyButton")->click();
  auto* done = sheet->findChild<QPushButton*>("doneButton");
  // Applying runs in the background; the button has to be both visible and enabled before a click
  // on it counts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done->isVisible() && done->isEnabled(); }, 10'000));
  done->click();
  // The draft goes with the reload that follows the apply, so waiting for it also waits for the
  // new value that the next line reads.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->drafts().empty(); }, 10'000));
  EXPECT_EQ(view->reports().value()->front().subtitle, "Notes in ink");
  auto* list = view->findChild<QListWidget*>("localeList");
  EXPECT_FALSE(list->itemWidget(list->item(0))->findChild<QLabel*>("editedMark")->isVisibleTo(list));
}

TEST(LocalizationView, IsTheLocalizationSectionOfTheScreenRegistry) {
  ScreenRegistry registry;
  registerScreens(registry);
  testing::DemoModel demo;
  // Declared after demo, so it is destroyed first and takes the screen, its child, with it while
  // the model still exists.
  QWidget parent;
  QWidget* screen = registry.makeSection(AppSection::localization, *demo.model, {kQuillnote, "Quillnote", ""}, &parent);
  ASSERT_NE(qobject_cast<LocalizationView*>(screen), nullptr);
  EXPECT_EQ(screen->parent(), &parent);
}

}  // namespace
}  // namespace cvn::app
