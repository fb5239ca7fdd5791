/*
 * Drives a real AccountForm against an app model whose network answers are scripted, and checks
 * what the user sees and what lands in the account store. Widgets are found by the object names
 * the form's constructor sets, so renaming one there breaks the lookup here. A saving test scripts
 * the answer to the apps probe, fills the fields, starts the save and lets the event loop run
 * until it ends. Where the state during a save matters, a gate holds the answer back until the
 * checks are done.
 */
#include "app/shell/account_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/client/key_file.h"
#include "core/reports/testing/report_sink.h"

namespace cvn::app {
namespace {

using cvn::testing::ScriptedAnswer;
using testing::appsProbeLine;

constexpr char kIssuer[] = "57246542-96fe-1a63-e053-0824d011072a";
constexpr char kOneApp[] = R"({"data":[{"type":"apps","id":"1","attributes":{"name":"A"}}]})";

class AccountFormTest : public ::testing::Test {
 protected:
  // The probe succeeds by default with one app and other requests get an empty list; a test that
  // needs another outcome scripts the probe line again.
  AccountFormTest() {
    fixture.transport->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
    fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kOneApp));
  }

  AppModel& model() {
    // Made on first use, so a test can put accounts into the store before the model exists, as the
    // reports-key test does.
    if (!model_) model_ = fixture.makeModel();
    return *model_;
  }

  // A key file in the test's folder.
  QString file(const std::string& name, const std::string& content) {
    const auto path = fixture.folder.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return QString::fromStdString(path.string());
  }
  const std::string& pem() {
    // Made once and shared by the tests, so two calls return the same key and a stored one can be
    // compared with it.
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }

  template <class W = QWidget>
  static W* child(const QWidget& form, const char* name) {
    W* found = form.findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QString shownError(const AccountForm& form) {
    // isVisible() is false while the form itself is not shown, so this gives the text only after
    // form.show(); tests that skip it read form.error().
    return child(form, "errorRow")->isVisible() ? child<QLabel>(form, "errorText")->text() : QString();
  }
  // Enters a complete new account and saves it.
  void fillIn(AccountForm& form, const QString& name = "Work", const std::string& keyID = "AB12") {
    // Fills the fields only: the key ID comes from the file name, "AuthKey_AB12.p8" giving AB12,
    // and the caller starts the save.
    child<QLineEdit>(form, "accountName")->setText(name);
    child<QLineEdit>(form, "issuerID")->setText(kIssuer);
    form.importKeyFile(file("AuthKey_" + keyID + ".p8", pem()));
  }
  static void waitForSave(AccountForm& form) {
    // A save that has already ended would not signal again, and the wait would run out, so the spy
    // is used only while one is running.
    if (form.isVerifying()) {
      QSignalSpy finished(&form, &AccountForm::saveFinished);
      ASSERT_TRUE(finished.wait(10'000));
    }
  }

  testing::ModelFixture fixture;
  std::unique_ptr<AppModel> model_;
};

TEST_F(AccountFormTest, SavesTheTrimmedKeyAfterVerifyingItAndRunsOnSavedOnce) {
  int saved = 0;
  AccountForm form(model().accounts(), std::nullopt, nullptr, [&] { ++saved; });
  form.show();
  auto* save = child<QPushButton>(form, "saveButton");
  EXPECT_FALSE(save->isEnabled());

  child<QLineEdit>(form, "accountName")->setText(" Work\t");
  QTest::keyClicks(child<QLineEdit>(form, "issuerID"), QString("\t ") + kIssuer + " ");
  form.importKeyFile(file("AuthKey_AB12 (1).p8", pem()));
  EXPECT_EQ(child<QLineEdit>(form, "keyID")->text(), "AB12");
  EXPECT_EQ(child<QLabel>(form, "keyFileName")->text(), "AuthKey_AB12 (1).p8");
  ASSERT_TRUE(save->isEnabled());

  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_TRUE(child(form, "spinner")->isVisible());
  EXPECT_FALSE(save->isEnabled());
  waitForSave(form);

  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(child(form, "spinner")->isVisible());
  EXPECT_EQ(shownError(form), "");
  const auto accounts = fixture.store->accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].name, "Work");
  EXPECT_EQ(accounts[0].credentials.issuerID, kIssuer);
  EXPECT_EQ(accounts[0].credentials.keyID, "AB12");
  EXPECT_EQ(accounts[0].credentials.privateKeyPEM, pem());  // unchanged, as read
}

TEST_F(AccountFormTest, AFailedSaveNamesTheFixAndFilesAReportOnlyForUnexpectedErrors) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    QString text;
    bool reported;
  };
  const Case cases[] = {
      {"refused", ScriptedAnswer::status(401),
       "App Store Connect refused the key. Check that the Issuer ID belongs to this key and that the key is not "
       "revoked.",
       false},
      {"unreachable", ScriptedAnswer::failure(),
       "Could not reach App Store Connect. Check the network connection and try again.", false},
      {"server error", ScriptedAnswer::apiError(500, "INTERNAL", "Something broke"), "Something broke", true},
  };
  for (const Case& c : cases) {
    // A new sink for each case, so a report from one is not counted in the next.
    reports::testing::ReportSink sink;
    fixture.transport->on(appsProbeLine(), c.answer);
    AccountForm form(model().accounts(), std::nullopt, nullptr, [] { ADD_FAILURE() << "saved"; });
    fillIn(form);
    form.save();
    waitForSave(form);
    EXPECT_EQ(form.error(), c.text) << c.what;
    EXPECT_EQ(child<QLineEdit>(form, "keyID")->text(), "AB12") << "entered values stay";
    EXPECT_TRUE(child<QPushButton>(form, "saveButton")->isEnabled()) << c.what;
    // Counting waits for the reporter to be idle, or a report still on its way would be missed.
    ASSERT_TRUE(reports::ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(sink.lines().size(), c.reported ? 1u : 0u) << c.what;
    EXPECT_TRUE(fixture.store->accounts().empty()) << c.what;
  }
}

TEST_F(AccountFormTest, WhileVerifyingTheEarlierErrorStaysAndReturnStartsNoSecondSave) {
  int saved = 0;
  AccountForm form(model().accounts(), std::nullopt, nullptr, [&] { ++saved; });
  form.show();
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(401));
  fillIn(form);
  form.save();
  waitForSave(form);
  const QString refused = shownError(form);
  ASSERT_FALSE(refused.isEmpty());

  testing::Gate gate;
  // The held answer keeps the second save running, so the checks below see the form in the middle
  // of it.
  fixture.transport->on(appsProbeLine(), gate.hold(ScriptedAnswer::status(200, kOneApp)));
  form.save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000));
  EXPECT_EQ(shownError(form), refused);
  EXPECT_FALSE(child<QPushButton>(form, "saveButton")->isEnabled());
  // Return reaches save() through returnPressed, not through the disabled button, so it is the
  // verifying_ test in save() that stops a second request; the arrivals staying at 1 show it.
  QTest::keyClick(child<QLineEdit>(form, "keyID"), Qt::Key_Return);
  // Lets pending events run, so that a second request would have the chance to reach the gate.
  QTest::qWait(0);
  EXPECT_EQ(gate.arrived(), 1);

  gate.open();
  waitForSave(form);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(shownError(form), "");
}

TEST_F(AccountFormTest, ASaveOutlivesAClosedFormButNeverCallsIntoAGoneOwner) {
  // Two rounds: with the owner alive onSaved runs once, with it destroyed not at all; the form is
  // gone in both.
  for (const bool ownerStays : {true, false}) {
    testing::Gate gate;
    fixture.transport->on(appsProbeLine(), gate.hold(ScriptedAnswer::status(200, kOneApp)));
    auto owner = std::make_unique<QObject>();
    int saved = 0;
    auto* form = new AccountForm(model().accounts(), std::nullopt, owner.get(), [&saved] { ++saved; });
    // A key ID of its own for each round, so the wait below cannot be met by the key saved in the
    // round before.
    const std::string keyID = ownerStays ? "STAYS" : "GOES";
    fillIn(*form, "Work", keyID);
    form->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() >= 1; }, 10'000));
    // Deleted while the answer is held, so the callback finds its QPointer to the form null.
    delete form;
    if (!ownerStays) owner.reset();
    gate.open();
    // The save still runs to its end, the key-access check that closes it included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().accounts().keyAccess().count(keyID) == 1; }, 10'000));
    QTest::qWait(0);
    EXPECT_EQ(saved, ownerStays ? 1 : 0) << keyID;
  }
}

// Each failure is said with the core's description of it (as `cvn` says it too), then the form's fix.
TEST_F(AccountFormTest, AnUnreadableKeyFileIsTheCoresDescriptionWithTheFormsFix) {
  AccountForm form(model().accounts(), std::nullopt, nullptr, [] {});
  // A folder with a key file's name exists but cannot be read as a file, which gives EISDIR.
  std::filesystem::create_directory(fixture.folder.path() / "AuthKey_DIR.p8");
  const std::pair<QString, int> cases[] = {
      {file("AuthKey_NOTUTF8.p8", "\xff\xfe"), EILSEQ},
      {QString::fromStdString((fixture.folder.path() / "AuthKey_DIR.p8").string()), EISDIR},
      {QString::fromStdString((fixture.folder.path() / "AuthKey_GONE.p8").string()), ENOENT},
  };
  for (const auto& [path, code] : cases) {
    form.importKeyFile(path);
    const std::string name = std::filesystem::path(path.toStdString()).filename().string();
    EXPECT_EQ(form.error(), QString::fromStdString(
                                client::KeyFile::Error(std::error_code(code, std::generic_category()), name).description(name) +
                                ". Choose the AuthKey .p8 file."));
  }
}

TEST_F(AccountFormTest, KeyFilesReplaceTheKeyWhileUnreadableOnesKeepThePreviousOne) {
  // One form goes through all the steps, so each check also covers what the step before left
  // behind.
  AccountForm form(model().accounts(), std::nullopt, nullptr, [] {});
  form.show();
  auto* keyID = child<QLineEdit>(form, "keyID");
  auto* fileName = child<QLabel>(form, "keyFileName");
  EXPECT_EQ(fileName->text(), "No file chosen");

  keyID->setText("TYPED");
  form.importKeyFile(file("authkey_LOWER.p8", pem()));  // the prefix counts with its letter case
  EXPECT_EQ(keyID->text(), "TYPED");
  EXPECT_EQ(fileName->text(), "authkey_LOWER.p8");

  form.importKeyFile(file("AuthKey_NOTUTF8.p8", "\xff\xfe"));
  EXPECT_EQ(form.error(), "AuthKey_NOTUTF8.p8 is not UTF-8 text. Choose the AuthKey .p8 file.");
  EXPECT_EQ(keyID->text(), "TYPED");
  EXPECT_EQ(fileName->text(), "authkey_LOWER.p8");

  // A drop takes the first item, of any type, and reads it; success clears the error.
  QMimeData dropped;
  // The first item is a .txt and the second a .p8: DROP1 in the key ID field shows that order
  // decides, not the type.
  dropped.setUrls({QUrl::fromLocalFile(file("AuthKey_DROP1.txt", pem())), QUrl::fromLocalFile(file("AuthKey_DROP2.p8", pem()))});
  auto* row = child(form, "privateKeyRow");
  const auto dropOn = [row](QMimeData& data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    return drop.isAccepted();
  };
  EXPECT_TRUE(dropOn(dropped));
  EXPECT_EQ(keyID->text(), "DROP1");
  EXPECT_EQ(fileName->text(), "AuthKey_DROP1.txt");
  EXPECT_EQ(form.error(), std::nullopt);

  // Only a local file is read.
  QMimeData remote;
  remote.setUrls({QUrl("https://example.com/AuthKey_REMOTE.p8")});
  // A web URL is not a local file, so dropEvent() returns before importKeyFile() and DROP1 stays.
  dropOn(remote);
  EXPECT_EQ(keyID->text(), "DROP1");

  // The chooser offers .p8 files and opens without blocking.
  QTest::mouseClick(child<QPushButton>(form, "chooseKeyFile"), Qt::LeftButton);
  auto* chooser = form.window()->findChild<QFileDialog*>("keyFileChooser");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(form.isImporting());
  EXPECT_THAT(chooser->nameFilters().join(";").toStdString(), ::testing::HasSubstr("*.p8"));
  // A cancel selects no file but still sends finished, which ends the import.
  chooser->reject();
  EXPECT_FALSE(form.isImporting());
}

TEST_F(AccountFormTest, AReportsKeyNeedsNoNameTakesTheAccountsIssuerAndMayNotBeTheMainKey) {
  const client::Account work{"Work", client::ASCCredentials{kIssuer, "MAIN", pem()}, std::nullopt};
  fixture.store->save(work);
  ASSERT_EQ(model().accounts().selectedAccount(), work);

  AccountForm form(model().accounts(), work, nullptr, [] { ADD_FAILURE() << "saved"; });
  EXPECT_EQ(form.findChild<QLineEdit*>("accountName"), nullptr);
  form.show();
  EXPECT_EQ(child<QLineEdit>(form, "issuerID")->text(), kIssuer);

  AccountForm typed(model().accounts(), work, nullptr, [] {});
  // Typed before the first show, so showEvent() finds the field filled and leaves it; the form
  // above, shown empty, got the account's issuer ID.
  child<QLineEdit>(typed, "issuerID")->setText("typed");
  typed.show();
  EXPECT_EQ(child<QLineEdit>(typed, "issuerID")->text(), "typed");

  form.importKeyFile(file("AuthKey_MAIN.p8", pem()));
  // The form's rules accept the key, as they do not know the account's main key; the refusal comes
  // only from the save.
  ASSERT_TRUE(form.canSave());
  form.save();
  waitForSave(form);
  EXPECT_EQ(form.error(), "That is the account's main key; a reports key is a second key.");
  EXPECT_EQ(fixture.store->accounts(), std::vector<client::Account>{work});
}

}  // namespace
}  // namespace cvn::app
