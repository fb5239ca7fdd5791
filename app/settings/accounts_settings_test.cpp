/*
 * Drives the accounts pane with clicks, keys and direct calls over an AppModel whose network
 * answers, clock and account store the tests control. The fixture stores two accounts, Work (KW,
 * the default) and Home (KH); a test makes a model, usually selects an account, then makes the
 * pane and reads it back through helpers that find widgets by object name or type. Replaced
 * widgets live on until deferred deletes run, so the helpers call settle() before they look.
 * Checks and reports-key removals end later, which is why tests wait for the pane's signals with a
 * spy made before the action.
 */
#include "app/settings/accounts_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/settings/access_state_label.h"
#include "app/shell/account_form.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/text_size.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using cvn::testing::ScriptedAnswer;
using testing::account;
using testing::appsProbeLine;
using testing::BreakableStore;

constexpr char kOneApp[] = R"({"data":[{"type":"apps","id":"1","attributes":{"name":"A"}}]})";

class AccountsSettingsTest : public ::testing::Test {
 protected:
  AccountsSettingsTest() {
    // The fallback for requests without a script of their own is an empty list; the apps probe
    // alone finds an app.
    fixture.transport->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
    fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kOneApp));
    // Work is saved first, but the model lists Home first. Tests that take the first account
    // therefore get Home.
    fixture.store->save(account("Work", "KW"));
    fixture.store->save(account("Home", "KH"));
    fixture.store->setDefaultKeyID("KW");
  }

  // A model over `breakable`, which passes to the fixture's store until told to fail.
  std::unique_ptr<AppModel> makeModel() {
    auto dependencies = fixture.dependencies();
    // The model goes through `breakable`, while a test can still change fixture.store directly.
    // Both lead to the same accounts, so a test can alter them without the model noticing until it
    // reloads.
    dependencies.store = breakable;
    return std::make_unique<AppModel>(dependencies);
  }
  std::unique_ptr<AccountsSettings> makePane(AppModel& model) {
    auto pane = std::make_unique<AccountsSettings>(model.accounts(), model.sales(), fixture.clock.function());
    pane->resize(620, 460);
    // Shown because the pane runs its "Checked" timer only while it is visible.
    pane->show();
    return pane;
  }

  // Each account row as "<name> | <key line> | <Default or Make Default>".
  static std::vector<std::string> rows(const QWidget& pane) {
    settle();
    std::vector<std::string> out;
    for (QWidget* row : pane.findChildren<QWidget*>("accountRow")) {
      if (row->isHidden()) continue;
      // A row holds either the "Default" mark or the "Make Default" button, so a missing mark
      // means the button can be read.
      const auto* mark = row->findChild<QLabel*>("default");
      out.push_back(row->findChild<QLabel*>("accountName")->text().toStdString() + " | " +
                    row->findChild<QLabel*>("keyLine")->text().toStdString() + " | " +
                    (mark != nullptr ? mark->text().toStdString() : row->findChild<QPushButton*>("makeDefault")->text().toStdString()));
    }
    return out;
  }
  // Finds a row by its keyID property, because the object name is the same for all rows. A missing
  // row fails the test and gives null.
  static QWidget* row(const QWidget& pane, const QString& keyID) {
    settle();
    for (QWidget* row : pane.findChildren<QWidget*>("accountRow"))
      if (!row->isHidden() && row->property("keyID").toString() == keyID) return row;
    ADD_FAILURE() << "no row " << keyID.toStdString();
    return nullptr;
  }
  // Tells whether a widget of that name would show inside the pane. isVisibleTo looks no further
  // up than the pane, so the answer does not depend on the pane itself being shown.
  static bool shown(const QWidget& pane, const char* name) {
    settle();
    for (QWidget* widget : pane.findChildren<QWidget*>(name))
      if (widget->isVisibleTo(const_cast<QWidget*>(&pane))) return true;
    return false;
  }
  // An empty result means that the line is hidden, whatever text the label still holds.
  static QString errorLine(const AccountsSettings& pane) {
    return shown(pane, "error") ? pane.findChild<QLabel*>("error")->text() : QString();
  }
  // The shown area rows as "<title> | <state text>".
  static std::vector<std::string> areaRows(const QWidget& pane) {
    settle();
    std::vector<std::string> out;
    // Searched by type, since each label's object name carries its area's ID. That name is the
    // first half of the output, as in "access-apps | Available".
    for (auto* label : pane.findChildren<AccessStateLabel*>()) {
      if (!label->isVisibleTo(const_cast<QWidget*>(&pane))) continue;
      out.push_back(label->objectName().toStdString() + " | " +
                    AccessStateLabel::text(label->state().kind()).toStdString());
    }
    return out;
  }
  // Widgets added to a shown pane show, and replaced ones go, once posted events ran.
  static void settle() {
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletes waiting, so they are sent explicitly. Without this,
    // findChild could return a widget the pane has already replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static void processDeletes() { settle(); }

  testing::ModelFixture fixture;
  std::shared_ptr<BreakableStore> breakable = std::make_shared<BreakableStore>(fixture.store);
};

TEST_F(AccountsSettingsTest, ListsAccountsWithTheirDefaultAndStartsNothing) {
  auto model = makeModel();
  // With the selection cleared, the pane has no detail to draw.
  model->accounts().setSelectedKeyID(std::nullopt);
  // Counted after the model is made, so a probe made by then is not blamed on the pane.
  const auto before = fixture.transport->count(appsProbeLine());
  auto pane = makePane(*model);
  EXPECT_THAT(rows(*pane), ElementsAre("Home | Key KH · Issuer ISSUER | Make Default",
                                       "Work | Key KW · Issuer ISSUER | Default"));
  EXPECT_EQ(row(*pane, "KW")->findChild<QLabel*>("keyLine")->textInteractionFlags(), Qt::TextSelectableByMouse);
  EXPECT_EQ(row(*pane, "KW")->findChild<QLabel*>("accountName")->textInteractionFlags() & Qt::TextSelectableByMouse, 0);
  EXPECT_FALSE(shown(*pane, "accountDetail")) << "no selected account, no detail";
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), before) << "showing the pane probes nothing";

  // Without accounts: "No accounts", still "Add Account…".
  fixture.store->remove("KW");
  fixture.store->remove("KH");
  // The accounts were removed straight from the store, so the pane still lists them until the
  // model reads it again.
  model->accounts().reloadAccounts();
  processDeletes();
  EXPECT_TRUE(rows(*pane).empty());
  EXPECT_TRUE(shown(*pane, "noAccounts"));
  EXPECT_TRUE(shown(*pane, "addAccount"));
  EXPECT_FALSE(shown(*pane, "accountDetail"));
}

TEST_F(AccountsSettingsTest, MakeDefaultFailureKeepsTheErrorUntilTheNextSuccess) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  auto pane = makePane(*model);

  breakable->failSetDefault = true;
  pane->makeDefault(*model->accounts().accounts().begin());  // Home
  EXPECT_EQ(errorLine(*pane), "Keychain could not clear default account: locked");
  // The failed write returned before the reload, so the model keeps its old default.
  EXPECT_EQ(model->accounts().defaultKeyID(), "KW");

  // A check and a vendor edit leave the error; the next successful make-default clears it.
  QSignalSpy checked(pane.get(), &AccountsSettings::checkFinished);
  // This check succeeds, but the line on screen came from makeDefault and errorFromCheck_ is
  // false, so the callback leaves it.
  pane->checkAccess();
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_FALSE(errorLine(*pane).isEmpty());

  breakable->failSetDefault = false;
  // The click redraws the rows and so replaces the very button being clicked, which is the case
  // that deferred deletion in clear() is for.
  QTest::mouseClick(row(*pane, "KH")->findChild<QPushButton*>("makeDefault"), Qt::LeftButton);
  processDeletes();
  EXPECT_EQ(errorLine(*pane), "");
  EXPECT_EQ(model->accounts().defaultKeyID(), "KH");
  EXPECT_THAT(rows(*pane), ElementsAre("Home | Key KH · Issuer ISSUER | Default",
                                       "Work | Key KW · Issuer ISSUER | Make Default"));
  EXPECT_EQ(model->accounts().selectedKeyID(), "KW") << "making an account the default does not select it";
}

TEST_F(AccountsSettingsTest, RemovalAsksFirstAndTheDetailFollowsTheReselection) {
  auto model = makeModel();
  // Home is selected but is not the default, so its removal has to move the selection to Work.
  model->accounts().setSelectedKeyID("KH");
  auto pane = makePane(*model);
  ASSERT_TRUE(shown(*pane, "accountDetail"));

  // Cancelled: nothing changes.
  QTest::mouseClick(row(*pane, "KH")->findChild<QPushButton*>("remove"), Qt::LeftButton);
  ASSERT_NE(pane->confirmation(), nullptr);
  EXPECT_EQ(pane->confirmation()->text(), "Remove Home?");
  EXPECT_EQ(pane->removing()->name, "Home");
  // reject() closes the dialog without a clicked button, which the finished handler must not take
  // for "Remove".
  pane->confirmation()->reject();
  EXPECT_FALSE(pane->removing());
  EXPECT_EQ(fixture.store->accounts().size(), 2u);

  // A failing store: shown, nothing reloaded.
  breakable->failRemove = true;
  pane->confirmRemoval(model->accounts().accounts()[0]);
  // The click runs the finished handler before it returns, so the error can be read without
  // waiting.
  pane->confirmation()->findChild<QPushButton*>("confirmRemove")->click();
  EXPECT_EQ(errorLine(*pane), "Keychain could not remove account: locked");
  // The account awaiting removal is dropped after a failure too, so trying again means asking
  // again.
  EXPECT_FALSE(pane->removing());
  EXPECT_EQ(model->accounts().accounts().size(), 2u);

  breakable->failRemove = false;
  pane->confirmRemoval(model->accounts().accounts()[0]);
  pane->confirmation()->findChild<QPushButton*>("confirmRemove")->click();
  processDeletes();
  EXPECT_EQ(errorLine(*pane), "");
  EXPECT_THAT(rows(*pane), ElementsAre("Work | Key KW · Issuer ISSUER | Default"));
  // The model selected Work once Home was gone, and the new key ID made renderDetail build a new
  // section.
  EXPECT_EQ(pane->findChild<QGroupBox*>("detailSection")->title(), "What Work's key can read");
}

TEST_F(AccountsSettingsTest, AccessRowsCheckedTextAndOverlappingChecks) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  auto pane = makePane(*model);
  // Without a stored result there are no rows and no "Checked" text, but a check can still be
  // started.
  EXPECT_TRUE(areaRows(*pane).empty());
  EXPECT_FALSE(shown(*pane, "checked"));
  EXPECT_TRUE(shown(*pane, "checkAccess"));

  client::KeyAccess stored;
  stored.areas = {{"apps", "Apps and metadata", "", client::KeyAccess::State::available()},
                  {"sales", "Sales and Trends", "", client::KeyAccess::State::needsVendorNumber()}};
  // 26 hours is more than one day and less than two, which reads as "yesterday".
  stored.checked = fixture.clock.now() - std::chrono::hours(26);
  AppModelTesting::setKeyAccess(*model, {{"KW", stored}});
  EXPECT_THAT(areaRows(*pane), ElementsAre("access-apps | Available", "access-sales | Needs vendor number"));
  EXPECT_EQ(pane->findChild<QLabel*>("checked")->text(), "Checked yesterday");

  // Two checks at once: the button waits for the first to end.
  testing::Gate gate;
  // The gate holds the probe's answer back until it is opened. Without it the first check could
  // end before the test has started the second and looked at the button.
  fixture.transport->on(appsProbeLine(), gate.hold(ScriptedAnswer::status(200, kOneApp)));
  QSignalSpy finished(pane.get(), &AccountsSettings::checkFinished);
  QTest::mouseClick(pane->findChild<QPushButton*>("checkAccess"), Qt::LeftButton);
  pane->findChild<QLineEdit*>("vendorNumber")->setFocus();
  // The click has disabled the button, so the second check comes from Return in the vendor field.
  QTest::keyClick(pane->findChild<QLineEdit*>("vendorNumber"), Qt::Key_Return);
  EXPECT_TRUE(pane->isChecking());
  EXPECT_FALSE(pane->findChild<QPushButton*>("checkAccess")->isEnabled());
  EXPECT_TRUE(shown(*pane, "checkProgress"));
  gate.open();
  ASSERT_TRUE(finished.wait(10'000));
  EXPECT_FALSE(pane->isChecking());
  EXPECT_TRUE(pane->findChild<QPushButton*>("checkAccess")->isEnabled());
  EXPECT_FALSE(shown(*pane, "checkProgress"));
  // Both checks may have ended within the first wait. Another wait would then time out, so it is
  // made only while one signal is still owed.
  if (finished.size() < 2) {
    ASSERT_TRUE(finished.wait(10'000));
  }
  // The fixture's clock has not moved since the check, so its result is dated at the present
  // moment.
  EXPECT_EQ(pane->findChild<QLabel*>("checked")->text(), "Checked now");
}

// Check Access that runs out of memory says so; the earlier results stay on screen. The next check
// that succeeds takes the line away.
TEST_F(AccountsSettingsTest, ACheckThatRunsOutOfMemorySaysSoUntilACheckSucceeds) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  client::KeyAccess stored;
  stored.areas = {{"apps", "Apps and metadata", "", client::KeyAccess::State::available()}};
  stored.checked = fixture.clock.now() - std::chrono::hours(1);
  AppModelTesting::setKeyAccess(*model, {{"KW", stored}});
  auto pane = makePane(*model);
  // The exception reaches the pane as the outcome of the whole check, not as the state of one
  // area.
  fixture.transport->on(appsProbeLine(), ScriptedAnswer([](const client::HTTPRequest&, std::stop_token)
                                                            -> client::HTTPResponse { throw std::bad_alloc(); }));
  QSignalSpy checked(pane.get(), &AccountsSettings::checkFinished);
  QTest::mouseClick(pane->findChild<QPushButton*>("checkAccess"), Qt::LeftButton);
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_EQ(errorLine(*pane), "The program ran out of memory");
  EXPECT_THAT(areaRows(*pane), ElementsAre("access-apps | Available"));
  // The age still belongs to the stored result; a failed check does not date it anew.
  EXPECT_EQ(pane->findChild<QLabel*>("checked")->text(), "Checked 1 hour ago");

  fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kOneApp));
  QTest::mouseClick(pane->findChild<QPushButton*>("checkAccess"), Qt::LeftButton);
  // The same spy can be used again, because wait() looks for a signal that comes after its call.
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_EQ(pane->findChild<QLabel*>("checked")->text(), "Checked now");
  // The line was written by a check, so errorFromCheck_ lets this success clear it.
  EXPECT_EQ(errorLine(*pane), "");
}

// The "Checked" text keeps up with the time while the pane shows, written again when it changes
// (after a second here, then after a minute), and not at all while the pane is hidden.
TEST_F(AccountsSettingsTest, TheCheckedTextKeepsUpWithTheTimeWhileShown) {
  using namespace std::chrono_literals;
  // Two text sizes, because whether the label wraps or cuts its text depends on the font.
  for (const double points : {10.0, 12.5}) {
    SCOPED_TRACE(points);
    // The helper takes a factor, not a size: with a 10-point application font, 12.5 points make
    // 1.25.
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    auto model = makeModel();
    model->accounts().setSelectedKeyID("KW");
    client::KeyAccess stored;
    stored.areas = {{"apps", "Apps and metadata", "", client::KeyAccess::State::available()}};
    // One millisecond short of six seconds: the text still says 5, and its next change is close,
    // so the pane's first tick comes soon.
    stored.checked = fixture.clock.now() - 5999ms;
    AppModelTesting::setKeyAccess(*model, {{"KW", stored}});
    auto pane = makePane(*model);
    const QLabel* checked = pane->findChild<QLabel*>("checked");
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), "Checked 5 seconds ago");

    // 5,999 ms plus 55 s is 60,999 ms, just past a minute. The timer runs in real time while this
    // clock is moved by hand, so the tick already planned fires shortly and finds the later time.
    fixture.clock.advance(55s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked->text() == "Checked 1 minute ago"; }, 5'000))
        << checked->text().toStdString();
    settle();
    // Guards the stretch that renderDetail gives this label; at its own width even a short text
    // would wrap.
    EXPECT_TRUE(testing::showsWholeText(*checked));
    const QTimer* ticks = pane->findChild<QTimer*>("checkedTicks");
    ASSERT_NE(ticks, nullptr);
    EXPECT_TRUE(ticks->isActive());
    // At 60,999 ms the text next changes at 120,000 ms, some 59 seconds on. The limit of 50
    // seconds allows for real time spent since the timer started.
    EXPECT_GT(ticks->remainingTime(), 50'000) << "the text changes next in a minute, not in a second";

    pane->hide();
    EXPECT_FALSE(ticks->isActive());
    fixture.clock.advance(2h);
    pane->show();
    // showEvent writes the text before show() returns, so nothing has to be waited for.
    EXPECT_EQ(checked->text(), "Checked 2 hours ago");
    EXPECT_TRUE(ticks->isActive());
  }
}

// Qt's warnings while it lives, in order.
class WarningLog {
 public:
  // Installing a handler returns the one before it, which is kept for the destructor. The list is
  // shared by all logs, so each starts by emptying it.
  WarningLog() : previous_(qInstallMessageHandler(&WarningLog::record)) { messages().clear(); }
  // Puts the earlier handler back, so messages of later tests go where they went before.
  ~WarningLog() { qInstallMessageHandler(previous_); }
  // Static, because Qt calls the handler as a plain function with no object to hold the list.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> all;
    return all;
  }

 private:
  static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Messages of other types are neither kept nor passed on while the log lives.
    if (type == QtWarningMsg) messages().push_back(message.toStdString());
  }
  QtMessageHandler previous_;
};

// Rebuilding the account rows, the detail and its access rows (a form inside a box) empties each
// layout without asking it for an item it no longer has.
TEST_F(AccountsSettingsTest, RebuildingThePaneEmptiesItsLayoutsWithoutWarnings) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  auto pane = makePane(*model);
  client::KeyAccess stored;
  stored.areas = {{"apps", "Apps and metadata", "", client::KeyAccess::State::available()}};
  stored.checked = fixture.clock.now();
  // Installed after the pane is made, so only warnings from the rebuilding below are counted.
  const WarningLog log;
  AppModelTesting::setKeyAccess(*model, {{"KW", stored}});
  AppModelTesting::setKeyAccess(*model, {{"KW", stored}});
  // An empty map takes the drawn rows away: clear() has to go through the form inside the box and
  // leave both empty.
  AppModelTesting::setKeyAccess(*model, {});
  // Another account replaces the whole detail, so the next result is drawn into a new box.
  model->accounts().setSelectedKeyID("KH");
  AppModelTesting::setKeyAccess(*model, {{"KH", stored}});
  settle();
  // The last result was stored for KH, the account now selected; the rows drawn for KW must be
  // gone.
  EXPECT_THAT(areaRows(*pane), ElementsAre("access-apps | Available"));
  EXPECT_THAT(WarningLog::messages(), IsEmpty());
}

TEST_F(AccountsSettingsTest, VendorEditsWriteAtOnceWithoutDisturbingTheField) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  // Setting a number and reading it back first shows that the model keeps one for this account, so
  // the empty field below means something.
  model->sales().setVendorNumber("1");
  ASSERT_EQ(model->sales().vendorNumber(), "1");
  model->sales().setVendorNumber("");
  auto pane = makePane(*model);
  auto* field = pane->findChild<QLineEdit*>("vendorNumber");
  EXPECT_EQ(field->text(), "");

  QTest::keyClicks(field, " 85012345 ");
  // The pane passes the text on as typed; the blanks are removed on the model's side.
  EXPECT_EQ(model->sales().vendorNumber(), "85012345") << "stored on every edit, trimmed";
  EXPECT_EQ(field->text(), " 85012345 ") << "the blanks the user typed stay in the field";
  // Eight digits and a blank at either end make ten characters, with the cursor after the last. A
  // field rewritten from the stored "85012345" could reach only 8.
  EXPECT_EQ(field->cursorPosition(), 10);

  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(model->sales().vendorNumber(), "");
  EXPECT_EQ(field->text(), "");

  // A change from elsewhere shows; selecting another account shows its own (none).
  model->sales().setVendorNumber("777");
  // The empty field and "777" differ after trimming, so the pane replaces the text as soon as the
  // model signals the change.
  EXPECT_EQ(field->text(), "777");
  model->accounts().setSelectedKeyID("KH");
  // The detail was rebuilt for KH. Running the deletes first makes sure the old field is not found
  // again, and `field` must not be used from here on.
  processDeletes();
  EXPECT_EQ(pane->findChild<QLineEdit*>("vendorNumber")->text(), "");
}

TEST_F(AccountsSettingsTest, RemovingTheReportsKeyShowsNoneOrKeepsTheRowOnFailure) {
  // Saved under the same key ID, this takes the place of the Work account and adds a reports key.
  // It has to happen before the model reads the store.
  fixture.store->save(client::Account{"Work", testing::credentials("KW"), testing::credentials("KR")});
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KW");
  auto pane = makePane(*model);
  ASSERT_TRUE(shown(*pane, "reportsKeyID"));
  EXPECT_EQ(pane->findChild<QLabel*>("reportsKeyID")->text(), "KR");

  // Removing a reports key means saving the account without it, so the failure to set is that of
  // saving.
  breakable->failSave = true;
  QSignalSpy ended(pane.get(), &AccountsSettings::reportsKeyRemovalFinished);
  QTest::mouseClick(pane->findChild<QPushButton*>("removeReportsKey"), Qt::LeftButton);
  ASSERT_TRUE(ended.wait(10'000));
  EXPECT_EQ(errorLine(*pane), "Keychain could not save account: locked");
  // The failed save left the account as it was, with its name and reports key unchanged, so the
  // drawn row stays.
  EXPECT_TRUE(shown(*pane, "reportsKeyID"));

  breakable->failSave = false;
  // The direct call takes the same path as the button.
  pane->removeReportsKey();
  ASSERT_TRUE(ended.wait(10'000));
  processDeletes();
  EXPECT_EQ(errorLine(*pane), "");
  EXPECT_FALSE(shown(*pane, "reportsKeyID"));
  // Without KR the account's shape changed from "Work\nKR" to "Work\n", which made renderDetail
  // build the row anew.
  EXPECT_TRUE(shown(*pane, "noReportsKey"));
  EXPECT_TRUE(shown(*pane, "addReportsKey"));
}

TEST_F(AccountsSettingsTest, SheetsHoldTheAccountFormAndCancelCloses) {
  auto model = makeModel();
  model->accounts().setSelectedKeyID("KH");
  auto pane = makePane(*model);
  // The button is there because Home has no reports key.
  pane->findChild<QPushButton*>("addReportsKey")->click();
  QDialog* sheet = pane->reportsKeySheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->width(), 520);
  EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), "Add Reports Key");
  ASSERT_NE(sheet->findChild<AccountForm*>(), nullptr);
  EXPECT_EQ(sheet->findChild<QLineEdit*>("accountName"), nullptr) << "a reports key has no account name";
  sheet->findChild<QPushButton*>("cancel")->click();
  // The closed dialog deletes itself later; the pane's pointer turns null only once that has run.
  processDeletes();
  EXPECT_EQ(pane->reportsKeySheet(), nullptr);

  pane->findChild<QPushButton*>("addAccount")->click();
  ASSERT_NE(pane->accountSheet(), nullptr);
  EXPECT_NE(pane->accountSheet()->findChild<QLineEdit*>("accountName"), nullptr);
  // Escape rejects the dialog without the Cancel button and must end the same way.
  QTest::keyClick(pane->accountSheet(), Qt::Key_Escape);
  processDeletes();
  EXPECT_EQ(pane->accountSheet(), nullptr);
}

TEST_F(AccountsSettingsTest, ScreenshotOfTheDemoAccount) {
  const auto demo = demo::testing::seededDemo();
  // Only the demo account may remain. No test code selects it, so the check below fills rows only
  // because the model selects an account by itself.
  fixture.store->remove("KW");
  fixture.store->remove("KH");
  fixture.store->save(demo::demoAccount());
  fixture.store->setDefaultKeyID(demo::demoAccount().credentials.keyID);
  auto dependencies = fixture.dependencies();
  // The demo server answers in place of the scripted transport, so the access states come from its
  // data. makeModel is not used because it takes the fixture's own dependencies.
  dependencies.transport = demo.server;
  AppModel model(std::move(dependencies));
  auto pane = makePane(model);
  QSignalSpy checked(pane.get(), &AccountsSettings::checkFinished);
  pane->checkAccess();
  // Waiting lets the picture show the results instead of a running check.
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_EQ(areaRows(*pane).size(), 4u);
  testing::saveScreenshot(*pane, "settings-accounts");
}

}  // namespace
}  // namespace cvn::app
