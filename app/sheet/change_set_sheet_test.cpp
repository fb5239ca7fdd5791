/*
 * Drives the plan review sheet inside a dialog and checks what its labels and buttons say before,
 * during and after an apply. The fixture puts a gate between the app model and a seeded demo
 * server, so a test can hold an apply in mid-write and look at the sheet. A test makes a plan with
 * quillnotePlan when it will be applied, or with literalPlan when it is just displayed, hands it
 * to open and reads the widgets by object name. One manual clock serves the server, the model and
 * the sheet. Applying finishes asynchronously, so tests run the event loop before reading the
 * result.
 */
#include "app/sheet/change_set_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/model_seams.h"
#include "app/model/plan_queue.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/testing/gate_transport.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/widgets/symbols.h"
#include "core/changes/change_set_store.h"
#include "core/client/credential_store.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/localization/locale_write.h"
#include "core/platform/files.h"
#include "core/platform/preferences.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {
using changes::ChangeItem;
using changes::ChangeSet;
using namespace std::chrono_literals;

// The demo account behind a gate, one AppModel over it, and plans made on the demo server.
class ChangeSetSheetTest : public ::testing::Test {
 protected:
  // The members with initializers, changeSets_ among them, are already built when this body runs.
  // The gate is made here because it wraps the server that seededDemo returns.
  ChangeSetSheetTest() {
    demo_ = demo::testing::seededDemo(clock_.function());
    gate_ = std::make_shared<testing::GateTransport>(demo_.server);
    auto credentials = std::make_shared<client::InMemoryCredentialStore>();
    // Plans carry this account's key ID, and applying one looks the account up by that key.
    // AFailedApplyKeepsTheListAndShowsTheErrorInRed depends on no other account being stored.
    credentials->save(demo::demoAccount());
    platform::Folders folders{folder_.path(), folder_.path() / "data", folder_.path() / "cache",
                              folder_.path() / "config"};
    // Preferences and folders all lie in the temporary folder, so a test leaves the user's own
    // files alone. The sleep returns at once, so a pause requested through it costs no time.
    model_ = std::make_unique<AppModel>(AppModel::Dependencies{
        .store = credentials,
        .changeSets = changeSets_,
        .transport = gate_,
        .now = clock_.function(),
        .preferences = platform::Preferences(folder_.path() / "preferences.json"),
        .folders = folders,
        .environment = platform::Environment{},
        .sleep = [](std::chrono::nanoseconds, const std::stop_token&) {},
    });
  }

  // A saved plan of Quillnote's listing in `locale`: What's New and the promotional text.
  PlannedChange quillnotePlan(const std::string& locale = "en-US") {
    // Planning goes through the demo client directly and not through the gate, so a closed gate
    // holds back the apply and not the making of the plan.
    ChangeSet changeSet = localization::LocaleWrite::plan(
        *demo_.client, demo::demoAccount().credentials.keyID, demo::testing::kQuillnote, api::Platform::iOS, locale,
        localization::LocaleFields({{"whatsNew", "Faster sync."}, {"promotionalText", "Notes that keep up."}}),
        clock_.now(), {});
    // Saved before the move below empties the local copy. The store then knows the plan by the
    // same id that the sheet will apply. The title stays "Update en-US" for other locales too, so
    // a test that shows another one sets its own.
    changeSets_->save(changeSet);
    return PlannedChange{"Update en-US", std::move(changeSet), {}, {}, {}, {}, {}};
  }

  // A plan that is never applied, made of `items`.
  PlannedChange literalPlan(std::vector<ChangeItem> items) {
    // Unlike quillnotePlan this saves nothing to the store, which is enough for tests that look at
    // the sheet without applying.
    ChangeSet changeSet = ChangeSet::create({.command = "test",
                                             .accountKeyID = demo::demoAccount().credentials.keyID,
                                             .appID = demo::testing::kQuillnote,
                                             .platform = "IOS",
                                             .items = std::move(items),
                                             .now = clock_.now()});
    return PlannedChange{"Literal", std::move(changeSet), {}, {}, {}, {}, {}};
  }

  // Calling this again replaces the dialog and deletes the earlier one with its sheet, so a
  // reference returned by an earlier call must not be used afterwards. Passing a named plan copies
  // it, which lets a test go on changing its own plan and open it again.
  ChangeSetSheet& open(PlannedChange plan) {
    dialog_ = std::make_unique<QDialog>();
    sheet_ = new ChangeSetSheet(model_->catalogue(), model_->plans(), std::move(plan), *dialog_, clock_.function());
    (new QVBoxLayout(dialog_.get()))->addWidget(sheet_);
    // Unlike exec, open returns at once, so the test can send input and run the event loop itself.
    dialog_->open();
    return *sheet_;
  }

  template <class T = QWidget>
  T* find(const char* name) const {
    // Searches the whole dialog and gives null when no widget of that type has the name. Tests use
    // the null to tell a widget that was not built from one that is hidden.
    return dialog_->findChild<T*>(QLatin1String(name));
  }
  // The label must exist, as the pointer is used unchecked. Call it for labels the test expects to
  // be there.
  QString text(const char* name) const { return find<QLabel>(name)->text(); }
  // False both for a missing widget and for a hidden one. Visibility is asked relative to the
  // dialog, so the answer does not depend on the dialog itself being on screen.
  bool shown(const char* name) const {
    auto* widget = find(name);
    return widget != nullptr && widget->isVisibleTo(dialog_.get());
  }

  // Declaration order matters from here on: the clock comes before what reads it, and folder_
  // comes before changeSets_, whose initializer calls folder_.path().
  cvn::testing::ManualClock clock_{demo::testing::fixedNow};
  cvn::testing::TemporaryFolder folder_;
  demo::testing::SeededDemo demo_;
  std::shared_ptr<testing::GateTransport> gate_;
  std::shared_ptr<changes::FileChangeSetStore> changeSets_ =
      std::make_shared<changes::FileChangeSetStore>(folder_.path() / "ChangeSets", interruptedCheck);
  std::unique_ptr<AppModel> model_;
  // Declared after model_ so that it is destroyed first: the sheet inside was built with the
  // model's catalogue and plans.
  std::unique_ptr<QDialog> dialog_;
  // Owned by the dialog through its layout, so it dangles once dialog_ is replaced or reset.
  ChangeSetSheet* sheet_ = nullptr;
};

TEST_F(ChangeSetSheetTest, ReturnTwiceAppliesOnceAndTheSheetCannotBeLeftWhileWriting) {
  ChangeSetSheet& sheet = open(quillnotePlan());
  ASSERT_EQ(sheet.visibleItems().size(), 2u);
  EXPECT_EQ(text("headerCount"), QString("2 changes"));
  EXPECT_EQ(find<QPushButton>("applyButton")->text(), QString("Apply 2 Changes"));
  EXPECT_TRUE(find<QPushButton>("applyButton")->isDefault());

  // With the gate closed the first request stays pending, which keeps the sheet in its applying
  // state for as long as the checks below need.
  gate_->close();
  find<QPushButton>("cancelButton")->setFocus();  // Return still applies, never cancels
  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  // The second press comes before the event loop has had a chance to finish the first apply. If it
  // started another one, the plan would already be claimed and sheet.error() would be set further
  // down.
  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  // Waiting for a request to reach the gate proves that the apply is really under way, not merely
  // that the button was pressed.
  ASSERT_TRUE(gate_->waitForWaiting(1));
  EXPECT_TRUE(sheet.applying());
  EXPECT_FALSE(find<QPushButton>("cancelButton")->isEnabled());
  EXPECT_EQ(find<QPushButton>("cancelButton")->toolTip().contains("Writes are in progress; wait for the report"), true);
  EXPECT_TRUE(shown("applyProgress"));
  EXPECT_FALSE(find<QPushButton>("applyButton")->isEnabled());

  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog_->close());
  EXPECT_TRUE(dialog_->isVisible()) << "neither Escape nor closing the window leaves a sheet that is writing";

  gate_->open();
  // Runs the event loop for up to ten seconds and stops as soon as the condition holds. Blocking
  // the thread instead would keep a result queued for the GUI thread from arriving.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.applying(); }, 10'000));
  ASSERT_TRUE(sheet.report().has_value()) << (sheet.error() ? sheet.error()->toStdString() : "");
  EXPECT_FALSE(sheet.error().has_value()) << "a second apply would have found the plan claimed";
  EXPECT_EQ(find<QLabel>("reportHeadline")->text(), QString("Applied 2 of 2"));
  EXPECT_TRUE(shown("doneButton"));
  EXPECT_FALSE(shown("applyButton"));
  EXPECT_FALSE(shown("expiryLine"));
  // The report takes the place of the list, so the list is gone from the dialog and not just
  // hidden.
  EXPECT_EQ(find("changeList"), nullptr);

  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible()) << "Done is the default once the report is shown";
}

TEST_F(ChangeSetSheetTest, AFailedApplyKeepsTheListAndShowsTheErrorInRed) {
  PlannedChange plan = quillnotePlan();
  // No stored account has this key, so the apply fails on the account lookup and yields an error
  // in place of a report.
  plan.changeSet.accountKeyID = "GONE123456";
  ChangeSetSheet& sheet = open(plan);
  QTest::mouseClick(find<QPushButton>("applyButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.error().has_value(); }, 10'000));
  EXPECT_EQ(*sheet.error(), QString("The account this change was planned with (key GONE123456) is no longer in Settings"));
  EXPECT_TRUE(shown("errorLine"));
  EXPECT_FALSE(shown("expiryLine"));
  // A failed apply leaves the sheet reviewable: the list stays and both buttons work again, while
  // the error line takes the place of the expiry line.
  EXPECT_NE(find("changeList"), nullptr);
  EXPECT_TRUE(find<QPushButton>("applyButton")->isEnabled()) << "the user may try again";
  EXPECT_TRUE(find<QPushButton>("cancelButton")->isEnabled());
}

// A plan whose earlier run was cut off (its marker left unlocked, no report) is refused with what
// to check, in place of "was already applied"; it is not applied again.
TEST_F(ChangeSetSheetTest, APlanWhoseRunWasCutOffIsRefusedWithWhatToCheck) {
  PlannedChange plan = quillnotePlan();
  // The store reads an existing marker without a report as a run that had begun. It is written
  // before the sheet opens, and nobody holds a lock on it.
  platform::writeFileAtomically(changeSets_->markerFile(plan.id()), "", platform::privateFileMode);
  ChangeSetSheet& sheet = open(plan);
  gate_->close();  // a request would wait here
  QTest::mouseClick(find<QPushButton>("applyButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.error().has_value(); }, 10'000));
  // Checked while the gate is still closed, since a request that had been sent would be held there
  // and counted.
  EXPECT_EQ(gate_->waiting(), 0u) << "nothing was sent";
  gate_->open();
  EXPECT_EQ(*sheet.error(), QString::fromStdString("ChangeSet " + plan.id() +
                                                   " was interrupted while applying; some items may have been "
                                                   "written: check with the Localization section and plan again"));
  EXPECT_EQ(text("errorLine"), *sheet.error());
  EXPECT_FALSE(sheet.report().has_value());
}

// A report that cannot be saved (a full disk; here a folder in its place) is shown all the same,
// with a line that says so and names the file.
TEST_F(ChangeSetSheetTest, AReportThatCannotBeSavedIsShownWithAWarning) {
  PlannedChange plan = quillnotePlan();
  // A directory at the report's path makes writing the file fail while the plan itself can still
  // be read and applied, so only the last step goes wrong.
  std::filesystem::create_directory(changeSets_->reportFile(plan.id()));
  ChangeSetSheet& sheet = open(plan);
  QTest::mouseClick(find<QPushButton>("applyButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.applying(); }, 10'000));
  ASSERT_TRUE(sheet.report().has_value()) << (sheet.error() ? sheet.error()->toStdString() : "");
  EXPECT_EQ(text("reportHeadline"), QString("Applied 2 of 2"));
  ASSERT_TRUE(shown("reportUnsaved"));
  // Just the beginning is compared, because the reason after the last colon comes from the failed
  // write and its wording is not fixed here.
  EXPECT_THAT(text("reportUnsaved").toStdString(),
              ::testing::StartsWith("The report of ChangeSet " + plan.id() + " could not be saved: Cannot write the "
                                    "report " + changeSets_->reportFile(plan.id()).string() + ": "));
}

TEST_F(ChangeSetSheetTest, TheExpiryLineCountsDownAndApplyStaysOnUntilTheExpiryItself) {
  PlannedChange plan = quillnotePlan();
  const auto expires = plan.changeSet.expires;
  // The line counts whole minutes, rounded down: 90 seconds left reads as 1 minute, and 59 seconds
  // left is 0 minutes, which already reads as expired. The button goes by the exact expiry
  // instead, so it still works at 59 seconds and is off one second past it.
  clock_.set(expires - 90s);
  open(plan);
  EXPECT_EQ(text("expiryLine"), QString("Plan valid for 1 more minute"));

  clock_.set(expires - 59s);
  // Moving the manual clock does not redraw anything by itself; refresh makes the sheet read the
  // time again.
  sheet_->refresh();
  EXPECT_EQ(text("expiryLine"), QString("Plan expired; plan it again"));
  EXPECT_TRUE(find<QPushButton>("applyButton")->isEnabled());

  clock_.set(expires + 1s);
  sheet_->refresh();
  EXPECT_FALSE(find<QPushButton>("applyButton")->isEnabled());
}

TEST_F(ChangeSetSheetTest, AllItemsDecideListOrEmptyStateWhileOnlyVisibleOnesAreCounted) {
  // A price check is an item of the plan but not a visible change. The sheet therefore has a list
  // and a working Apply button although its count is 0.
  ChangeItem check;
  check.action = "price-check";
  check.field = "prices unchanged since planning pro";
  open(literalPlan({check}));
  EXPECT_NE(find("changeList"), nullptr);
  EXPECT_EQ(find("emptyState"), nullptr);
  EXPECT_TRUE(shown("priceCheckCaution"));
  EXPECT_EQ(text("headerCount"), QString("0 changes"));
  EXPECT_EQ(find<QPushButton>("applyButton")->text(), QString("Apply 0 Changes"));
  EXPECT_TRUE(find<QPushButton>("applyButton")->isEnabled());
  EXPECT_FALSE(shown("doneButton"));

  // With no items at all there is nothing to apply, so the empty state and Done replace the list,
  // the expiry line and Apply.
  open(literalPlan({}));
  EXPECT_NE(find("emptyState"), nullptr);
  EXPECT_EQ(find("changeList"), nullptr);
  EXPECT_FALSE(shown("priceCheckCaution"));
  EXPECT_FALSE(shown("expiryLine"));
  EXPECT_FALSE(shown("applyButton"));
  EXPECT_TRUE(shown("doneButton"));
}

// A plan left without items by failures (every translation failed, or the others changed
// nothing) says so with a warning in place of "No changes needed"; the footer still offers only
// Done.
TEST_F(ChangeSetSheetTest, APlanEmptiedByFailuresSaysSoInsteadOfNoChangesNeeded) {
  const std::string failure = "Nothing was translated - every translation failed; see the notes above.";
  const std::string unchanged =
      "Nothing to change where the translation succeeded: those locales already hold it. The other translations "
      "failed; see the notes above.";
  struct Case {
    std::vector<ChangeItem> items;
    std::string emptyFailure;
    // Points into the strings failure and unchanged above, which must outlive the cases.
    const char* panelTitle;  // none: the change list
    std::string_view symbol;
  } cases[] = {
      {{}, "", "No changes needed", "checkmark.circle"},
      {{}, failure, failure.c_str(), "exclamationmark.triangle"},
      {{}, unchanged, unchanged.c_str(), "exclamationmark.triangle"},
      {{ChangeItem{.action = "update", .field = "name"}}, failure, nullptr, {}},
  };
  for (const Case& c : cases) {
    PlannedChange plan = literalPlan(c.items);
    plan.emptyFailure = c.emptyFailure;
    // The notes as the listing jobs write them: an addition whose every translation failed, or a
    // retranslation whose one translation that failed leaves its locale as it was.
    const std::string overloaded = " (AI backend unavailable: 529 overloaded)";
    if (c.emptyFailure == unchanged) {
      plan.title = "Retranslate every locale from en-US";
      plan.notes = {"Mode: Force.", "Translated with Claude (claude-sonnet-4-5).",
                    "Not translated, kept as it was: ja" + overloaded};
    } else {
      plan.title = "Add every missing language";
      plan.notes = {"Not translated, left without text: de-DE" + overloaded + "; fr-FR" + overloaded + "; ja" +
                    overloaded};
    }
    open(plan);
    SCOPED_TRACE(c.emptyFailure);
    if (c.panelTitle == nullptr) {
      EXPECT_EQ(find("emptyState"), nullptr);
      EXPECT_TRUE(shown("applyButton"));
      continue;
    }
    ASSERT_NE(find("emptyState"), nullptr);
    EXPECT_EQ(find("emptyState")->findChild<QLabel*>("emptyStateTitle")->text(), QString(c.panelTitle));
    // The failure sentence is the panel's title, so the description beneath it stays hidden and
    // the reason is not told twice.
    if (!c.emptyFailure.empty()) {
      EXPECT_FALSE(find("emptyState")->findChild<QLabel*>("emptyStateDescription")->isVisibleTo(dialog_.get()));
    }
    // Labels do not tell which symbol they show, so the expected icon is rendered at 48 by 48 and
    // compared by its pixels. The panel has to draw it at the same size for this to match.
    const QImage symbol = Symbols::icon(c.symbol).pixmap(48, 48).toImage();
    bool symbolShown = false;
    for (QLabel* label : find("emptyState")->findChildren<QLabel*>()) {
      symbolShown = symbolShown || (!label->pixmap().isNull() && label->pixmap().toImage() == symbol);
    }
    EXPECT_TRUE(symbolShown) << c.symbol;
    EXPECT_TRUE(shown("note"));
    EXPECT_FALSE(shown("expiryLine"));
    EXPECT_FALSE(shown("applyButton"));
    EXPECT_TRUE(shown("doneButton"));
    if (!c.emptyFailure.empty()) {
      cvn::app::testing::saveScreenshot(*dialog_, c.emptyFailure == failure ? "change_set_sheet_nothing_translated"
                                                                            : "change_set_sheet_nothing_changed");
    }
  }
}

TEST_F(ChangeSetSheetTest, TheHeaderNamesWhatThePlanIsForAndShowsOutsideTextsAsText) {
  // Title and caution contain markup on purpose: the labels must show the tags as typed and not
  // turn them into bold text or a link.
  PlannedChange plan = literalPlan({});
  plan.changeSet.version = "2.4";
  plan.changeSet.state = "PREPARE_FOR_SUBMISSION";
  plan.changeSet.platform = "VISION_OS";
  plan.changeSet.appID = "999";
  plan.changeSet.unchanged = {"whatsNew", "promotionalText"};
  plan.title = "<b>Title</b>";
  plan.facts = {{"Locales", "39"}};
  plan.cautions = {"<a href='x'>caution</a>"};
  plan.notes = {"a note"};
  open(plan);
  EXPECT_EQ(text("planTitle"), QString("<b>Title</b>"));
  EXPECT_EQ(find<QLabel>("planTitle")->textFormat(), Qt::PlainText);
  EXPECT_EQ(text("headerApp"), QString("App 999"));
  EXPECT_EQ(text("headerVersion"), QString("Version 2.4"));
  // Raw values become display wording: PREPARE_FOR_SUBMISSION is shown as "Prepare For Submission"
  // and VISION_OS as "visionOS".
  EXPECT_EQ(text("headerState"), QString("Prepare For Submission"));
  EXPECT_EQ(text("headerPlatform"), QString("visionOS"));
  EXPECT_EQ(text("caution"), QString("<a href='x'>caution</a>"));
  EXPECT_EQ(find<QLabel>("caution")->textFormat(), Qt::PlainText);
  EXPECT_FALSE(find<QLabel>("caution")->openExternalLinks());
  EXPECT_EQ(text("note"), QString("a note"));
  EXPECT_EQ(text("metricValue"), QString("39"));
  EXPECT_EQ(text("alreadySet"), QString("Already set: What's New, Promotional Text"));

  // For an absent value the header builds no label at all, which is why the checks below expect
  // null and not a hidden widget.
  plan.changeSet.version.reset();
  plan.changeSet.state.reset();
  plan.changeSet.platform.clear();
  plan.changeSet.appID.clear();  // as in a review reply
  open(plan);
  EXPECT_EQ(find("headerApp"), nullptr);
  EXPECT_EQ(find("headerVersion"), nullptr);
  EXPECT_EQ(find("headerState"), nullptr);
  EXPECT_EQ(find("headerPlatform"), nullptr);
}

TEST_F(ChangeSetSheetTest, RowsGetTheDetailOfTheirFieldUnderTheirSection) {
  ChangeItem name;
  name.resourceType = "appInfoLocalizations";
  name.field = "name";
  name.locale = "fr-FR";
  name.newValue = "Quillnote";
  // A copy keeps the resource type, so the two items differ in field and locale. One has a locale
  // and the other none, and each lands under its own section title.
  ChangeItem category = name;
  category.locale.reset();
  category.field = "primaryCategory";
  PlannedChange plan = literalPlan({name, category});
  // Details are looked up by the item's field. This entry titles the category row, while the name
  // row has no entry and gets its title from the field.
  plan.details["primaryCategory"] = {"Category", std::nullopt, {}};
  open(plan);
  QStringList titles;
  for (QLabel* label : dialog_->findChildren<QLabel*>("changeTitle")) titles << label->text();
  EXPECT_EQ(titles, QStringList({"Name", "Category"}));
  EXPECT_EQ(dialog_->findChildren<QLabel*>("sectionTitle").size(), 2);
}

TEST_F(ChangeSetSheetTest, IsThePlanSheetOfTheScreenRegistry) {
  ScreenRegistry registry;
  registerScreens(registry);
  QDialog dialog;
  QWidget* content = registry.makePlanSheet(*model_, literalPlan({}), dialog);
  ASSERT_NE(qobject_cast<ChangeSetSheet*>(content), nullptr);
  // Being a child of the dialog, the sheet is deleted together with it.
  EXPECT_EQ(content->parent(), &dialog);
}

TEST_F(ChangeSetSheetTest, ScreenshotsOfAQuillnotePlanBeforeAndAfterApplyingIt) {
  PlannedChange plan = quillnotePlan("de-DE");
  plan.title = "Update German (Germany) listing";
  plan.facts = {{"Locale", "de-DE"}, {"Fields", "2"}};
  plan.notes = {"Written into the version being prepared."};
  plan.details["whatsNew"] = {"What's New", "Version 2.4", {}};
  ChangeSetSheet& sheet = open(plan);
  cvn::app::testing::saveScreenshot(*dialog_, "change_set_sheet");

  QTest::mouseClick(find<QPushButton>("applyButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.applying(); }, 10'000));
  ASSERT_TRUE(sheet.report().has_value());
  EXPECT_TRUE(sheet.report()->isClean());
  // The plan given to open was a copy, so its id is still at hand here to find the report the run
  // saved.
  EXPECT_TRUE(std::filesystem::exists(changeSets_->reportFile(plan.changeSet.id)));
  cvn::app::testing::saveScreenshot(*dialog_, "change_set_sheet_applied");
}

}  // namespace
}  // namespace cvn::app
