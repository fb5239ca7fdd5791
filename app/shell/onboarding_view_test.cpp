/*
 * Drives the first-run walk-through with clicks and keys on widgets found by object name, and
 * checks what the screen then says. Two tests go from the first step to the access step, one
 * against the demo account's server and one against scripted refusals; a third calls the view's
 * text and parsing functions directly. Helpers turn screen state into plain values, the footer and
 * the area rows, that can be compared whole. The view has to be shown first, since footerOf and
 * click go by visibility, and addKey works only from the fourth step.
 */
#include "app/shell/onboarding_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/settings/access_state_label.h"
#include "app/shell/account_form.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using Step = OnboardingView::Step;
using State = client::KeyAccess::State;
using cvn::testing::ScriptedAnswer;

constexpr char kIssuer[] = "57246542-96fe-1a63-e053-0824d011072a";

// Keeps the links in the order they were asked for instead of opening them, so a test can compare
// the whole sequence at its end.
class RecordingOpener : public UrlOpener {
 public:
  void open(const QUrl& url) override { opened.push_back(url); }
  std::vector<QUrl> opened;
};

// Searches the whole subtree, not just direct children. A missing widget is recorded as a failure
// without stopping the test, and null comes back; click and addKey therefore assert on the pointer
// again.
template <class W = QWidget>
W* child(const QWidget& parent, const QString& name) {
  W* found = parent.findChild<W*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

// Qt reports a widget as visible only when its ancestors are shown too, so this is false until the
// test calls show() on the view. A widget that does not exist counts as not shown.
bool shown(const QWidget& parent, const QString& name) {
  const QWidget* found = parent.findChild<QWidget*>(name);
  return found != nullptr && found->isVisible();
}

// Back, the counter and the trailing button, as the footer shows them.
struct Footer {
  bool back;
  QString counter;
  QString trailing;  // "" when none
  bool operator==(const Footer&) const = default;
};
void PrintTo(const Footer& footer, std::ostream* out) {
  *out << (footer.back ? "Back | " : "- | ") << footer.counter.toStdString() << " | "
       << footer.trailing.toStdString();
}
Footer footerOf(const OnboardingView& view) {
  const QString trailing = shown(view, "continueButton") ? "Continue" : shown(view, "doneButton") ? "Done" : "";
  return {shown(view, "backButton"), child<QLabel>(view, "stepCounter")->text(), trailing};
}

// A failed ASSERT returns from this helper only; the calling test goes on. The button is checked
// first because a disabled or hidden one would not react, and the test would then fail somewhere
// less clear.
void click(const QWidget& parent, const QString& name) {
  auto* button = child<QAbstractButton>(parent, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

class OnboardingViewTest : public ::testing::Test {
 protected:
  QString keyFile() {
    const auto path = fixture.folder.path() / "AuthKey_NEWKEY.p8";
    // The stream is a temporary that closes at the end of this statement, so the key is fully
    // written before the form reads the path.
    std::ofstream(path) << cvn::testing::makeP256PrivateKeyPEM();
    return QString::fromStdString(path.string());
  }
  // From the add-key step to the access step through the account form.
  void addKey(OnboardingView& view) {
    auto* form = child<AccountForm>(view, "accountForm");
    ASSERT_NE(form, nullptr);
    child<QLineEdit>(*form, "accountName")->setText("Tidepool");
    child<QLineEdit>(*form, "issuerID")->setText(kIssuer);
    form->importKeyFile(keyFile());
    click(*form, "saveButton");
    // Saving may finish only later on the event loop, so wait up to 10 seconds for the step to
    // change; qWaitFor keeps processing events meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.step() == Step::access; }, 10'000));
  }
  // The area rows on screen: title, state text and explanation ("" for none).
  static std::vector<std::string> areaRows(const OnboardingView& view) {
    std::vector<std::string> rows;
    // A row is reached as the parent of its title label, and the other labels are then searched
    // inside that row only.
    for (const QLabel* title : child(view, "accessList")->findChildren<QLabel*>("areaTitle")) {
      const QWidget* row = title->parentWidget();
      const auto* explanation = row->findChild<QLabel*>("explanation");
      rows.push_back(title->text().toStdString() + " | " +
                     row->findChild<QLabel*>("stateText")->text().toStdString() + " | " +
                     (explanation ? explanation->text().toStdString() : ""));
    }
    return rows;
  }

  // Both members outlive the models and views that the tests create as locals, so the opener given
  // to a view stays valid until the view is gone.
  testing::ModelFixture fixture;
  RecordingOpener opener;
};

TEST_F(OnboardingViewTest, WalksFromWelcomeToAVerifiedKeyOnTheDemoAccount) {
  const auto demo = demo::testing::seededDemo();
  AppModel::Dependencies dependencies = fixture.dependencies();
  dependencies.transport = demo.server;
  AppModel model(std::move(dependencies));
  ASSERT_TRUE(model.accounts().needsOnboarding());

  OnboardingView view(model.accounts(), model.sales(), opener);
  view.resize(720, 640);
  view.show();
  EXPECT_TRUE(model.accounts().onboardingInProgress());
  EXPECT_EQ(footerOf(view), (Footer{false, "Step 1 of 5", "Continue"}));
  testing::saveScreenshot(view, "onboarding-1-welcome");

  click(view, "continueButton");
  EXPECT_EQ(footerOf(view), (Footer{true, "Step 2 of 5", "Continue"}));
  EXPECT_TRUE(child<QAbstractButton>(view, "roleCard_admin")->isChecked());
  testing::saveScreenshot(view, "onboarding-2-role");
  click(view, "roleCard_developer");
  EXPECT_EQ(view.role(), KeyRole::developer);
  EXPECT_EQ(child<QLabel>(*child(view, "roleCard_developer"), "cardCaution")->text(),
            "Choose Admin or App Manager instead.");

  click(view, "continueButton");  // a narrow role does not block
  EXPECT_EQ(footerOf(view), (Footer{true, "Step 3 of 5", "Continue"}));
  EXPECT_EQ(child<QLabel>(view, "instruction3")->text(),
            "Click Generate API Key (the + button). Name it \"Corvane\" and choose the Developer role.");
  click(view, "backButton");
  EXPECT_TRUE(child<QAbstractButton>(view, "roleCard_developer")->isChecked()) << "going back keeps the role";
  click(view, "roleCard_sales");
  click(view, "continueButton");
  EXPECT_THAT(child<QLabel>(view, "instruction3")->text().toStdString(),
              ::testing::HasSubstr("choose the Sales (or Finance) role."));
  click(view, "openAppStoreConnect");
  testing::saveScreenshot(view, "onboarding-3-create-key");

  QTest::keyClick(&view, Qt::Key_Return);  // Continue is the default action
  // No trailing button here: saving the form is what moves on from this step.
  EXPECT_EQ(footerOf(view), (Footer{true, "Step 4 of 5", ""}));
  testing::saveScreenshot(view, "onboarding-4-add-key");
  addKey(view);

  EXPECT_EQ(footerOf(view), (Footer{false, "Step 5 of 5", "Done"}));
  EXPECT_TRUE(model.accounts().onboardingInProgress()) << "adding the account does not end the walk-through";
  EXPECT_THAT(areaRows(view), ElementsAre("Apps and metadata | Available | ",
                                          "Customer reviews | Available | ",
                                          "Sales and Trends | Needs vendor number | Add the vendor number below to check it.",
                                          "App Analytics | Available | "));
  EXPECT_FALSE(shown(view, "salesHint"));

  auto* vendor = child<QLineEdit>(view, "vendorNumber");
  EXPECT_FALSE(child<QPushButton>(view, "checkButton")->isEnabled());
  // The leading space tells two values apart: the model gets the trimmed "89012345" while the
  // field keeps what was typed.
  QTest::keyClicks(vendor, " 89012345");
  EXPECT_EQ(model.sales().vendorNumber(), "89012345") << "stored on every edit, before any check";
  EXPECT_EQ(vendor->text(), " 89012345") << "typing is not disturbed";
  // The spy is created before the click, or a check that finished quickly could emit the signal
  // unseen.
  QSignalSpy checked(&view, &OnboardingView::checkFinished);
  click(view, "checkButton");
  EXPECT_FALSE(child<QPushButton>(view, "checkButton")->isEnabled());
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_FALSE(view.isChecking());
  EXPECT_THAT(areaRows(view)[2], ::testing::StartsWith("Sales and Trends | Available"));
  click(view, "openPayments");
  testing::saveScreenshot(view, "onboarding-5-access");

  // Two clicks made these entries: openAppStoreConnect on step 3, then openPayments on step 5.
  EXPECT_THAT(opener.opened, ElementsAre(apiKeysPageURL(), paymentsAndFinancialReportsURL()));
  EXPECT_EQ(paymentsAndFinancialReportsURL().toString(),
            "https://appstoreconnect.apple.com/itc/payments_and_financial_reports");
  click(view, "doneButton");
  EXPECT_FALSE(model.accounts().onboardingInProgress());
  EXPECT_FALSE(model.accounts().needsOnboarding());
  EXPECT_EQ(view.step(), Step::access) << "Done leaves the step alone";
}

TEST_F(OnboardingViewTest, TheAccessStepExplainsRefusalsAndOffersTheSalesKeyHint) {
  // One app; its reviews are refused (403), its analytics undecided (409); no vendor number yet.
  fixture.transport->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
  // The app's id 1 is what puts "/v1/apps/1/" into the two requests scripted below; the empty list
  // set as the fallback would leave no app to ask about.
  fixture.transport->on(testing::appsProbeLine(),
                        ScriptedAnswer::status(200, R"({"data":[{"type":"apps","id":"1","attributes":{"name":"A"}}]})"));
  // A 403 becomes Unavailable with a sentence about the missing role; the server's own text "no"
  // does not appear in the row.
  fixture.transport->on("GET /v1/apps/1/customerReviews?limit=1", ScriptedAnswer::apiError(403, "FORBIDDEN", "no"));
  // A 409 does not settle whether the key may read the area, so the row says Not checked and the
  // server's text becomes the reason, its first letter raised.
  fixture.transport->on("GET /v1/apps/1/analyticsReportRequests?limit=1",
                        ScriptedAnswer::apiError(409, "CONFLICT", "the report is not ready"));
  auto model = fixture.makeModel();
  OnboardingView view(model->accounts(), model->sales(), opener);
  view.show();
  // The first three steps each have a Continue, so three clicks lead from step 1 to step 4, where
  // addKey starts.
  for (int i = 0; i < 3; ++i) click(view, "continueButton");
  addKey(view);

  EXPECT_THAT(areaRows(view),
              ElementsAre("Apps and metadata | Available | ",
                          "Customer reviews | Unavailable | This key cannot read it; it needs a role that can read "
                          "customer reviews. Without it: the reviews inbox and replies.",
                          "Sales and Trends | Needs vendor number | Add the vendor number below to check it.",
                          "App Analytics | Not checked | The report is not ready Without it: impressions, product "
                          "page views and conversion."));
  EXPECT_TRUE(shown(view, "salesHint")) << "any unavailable area brings the hint, not only sales";

  // Blank beyond spaces: Check stays disabled, while Return in the field still checks.
  auto* vendor = child<QLineEdit>(view, "vendorNumber");
  QTest::keyClicks(vendor, "   ");
  EXPECT_FALSE(child<QPushButton>(view, "checkButton")->isEnabled());
  // Adding the key may already have probed the apps, so the count is taken now and only a rise
  // after Return proves a new check.
  const auto probes = fixture.transport->count(testing::appsProbeLine());
  QSignalSpy checked(&view, &OnboardingView::checkFinished);
  QTest::keyClick(vendor, Qt::Key_Return);
  ASSERT_TRUE(checked.wait(10'000));
  EXPECT_GT(fixture.transport->count(testing::appsProbeLine()), probes);
  EXPECT_EQ(view.step(), Step::access) << "Return in the field checks, it is not Done";
  EXPECT_TRUE(model->accounts().onboardingInProgress());
}

TEST(OnboardingVocabulary, ExplanationsUpperCaseTheReasonsFirstCharacter) {
  const auto area = [](State state) {
    return client::KeyAccess::Area{"x", "Title", "nothing works", std::move(state)};
  };
  EXPECT_EQ(OnboardingView::explanation(area(State::available())), std::nullopt);
  EXPECT_EQ(OnboardingView::explanation(area(State::needsVendorNumber())),
            QString("Add the vendor number below to check it."));
  // The first character takes more than one byte in UTF-8, so raising a single byte would not give
  // É.
  EXPECT_EQ(OnboardingView::explanation(area(State::unknown("ébauche failed"))),
            QString("Ébauche failed Without it: nothing works."));
  // Upper-casing can lengthen the text: ß becomes SS and the rest stays, so "ßig" gives "SSig".
  EXPECT_EQ(OnboardingView::explanation(area(State::unavailable("ßig"))), QString("SSig Without it: nothing works."));
  // An empty reason has no first character to raise; what is left starts with the space that
  // normally follows the reason.
  EXPECT_EQ(OnboardingView::explanation(area(State::unknown(""))), QString(" Without it: nothing works."));

  EXPECT_EQ(keyRoleFromRaw("appManager"), KeyRole::appManager);
  EXPECT_EQ(keyRoleFromRaw("AppManager"), std::nullopt);
  // Raw steps count from 0 while the footer counts from 1: 4 is "Step 5 of 5", and 5 is past the
  // end.
  EXPECT_EQ(OnboardingView::stepFromRaw(4), Step::access);
  EXPECT_EQ(OnboardingView::stepFromRaw(5), std::nullopt);
}

}  // namespace
}  // namespace cvn::app
