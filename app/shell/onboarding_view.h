#pragma once
// OnboardingView: the first-run walk-through, shown by the root view in place of the main window
// while AccountsModel::needsOnboarding() holds. Five steps: what the program does, the role of the new
// App Store Connect API key, how to create that key, adding it through the account form, and what
// the key can read with the vendor number that sales reports need. It ends only through Done
// (AccountsModel::finishOnboarding). It stores nothing of its own: the account, the key-access results
// and the vendor number are written by the model operations it calls; the step and the role live
// as long as the view. Web pages open through a UrlOpener. GUI thread only.

#include <array>
#include <optional>
#include <string_view>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/model/accounts_model.h"
#include "app/shell/url_opener.h"
#include "core/client/key_access.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace cvn::app {

class AccountsModel;
class SalesModel;

// The role the user means to give the new key. It only chooses texts: App Store Connect never tells
// the program a key's role, so it is neither stored nor sent.
enum class KeyRole { admin, appManager, sales, developer };
inline constexpr std::array<KeyRole, 4> allKeyRoles = {KeyRole::admin, KeyRole::appManager, KeyRole::sales,
                                                       KeyRole::developer};

// "admin", "appManager", "sales", "developer".
std::string_view rawValue(KeyRole role);
// The role of exactly that raw value; nullopt for any other text.
std::optional<KeyRole> keyRoleFromRaw(std::string_view raw);

struct KeyRoleTexts {
  const char* cardTitle;
  const char* cardSummary;
  const char* cardCaution;      // null when the role has none
  const char* instructionName;  // the role as the third instruction names it
};
const KeyRoleTexts& texts(KeyRole role);

// The App Store Connect pages the walk-through opens; the sales screen's vendor-number prompt
// opens the second one too.
const QUrl& apiKeysPageURL();
const QUrl& paymentsAndFinancialReportsURL();

class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  enum class Step { welcome = 0, chooseRole = 1, createKey = 2, addKey = 3, access = 4 };
  static constexpr int stepCount = 5;
  // The step of raw value 0 to 4; nullopt for any other.
  static std::optional<Step> stepFromRaw(int raw);

  // Instruction `number` (1 to 5) of the create-key step; the third names `role`.
  static QString instruction(int number, KeyRole role);
  // The line under a refused or undecided area: its reason with the first letter upper-cased,
  // " Without it: ", the area's purpose and "."; the fixed hint for an area that needs a vendor
  // number; none for an available one.
  static std::optional<QString> explanation(const client::KeyAccess::Area& area);

  explicit OnboardingView(AccountsModel& accounts, SalesModel& sales, UrlOpener& opener = UrlOpener::desktop(), QWidget* parent = nullptr);

  Step step() const { return step_; }
  KeyRole role() const { return role_; }
  bool isChecking() const { return checking_; }

  // Probes the selected account's key again (forced) and shows what was stored when it ends.
  void checkAccess();

 signals:
  // A key-access check started from the access step has ended.
  void checkFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setStep(Step step);
  void setRole(KeyRole role);
  void setChecking(bool checking);
  void showPage();
  void updateFooter();
  void accountsChanged(AccountsModel::Field field);

  QWidget* welcomePage();
  QWidget* chooseRolePage();
  QWidget* createKeyPage();
  QWidget* addKeyPage();
  QWidget* accessPage();
  // The access step's parts that follow the model.
  void renderAccessList();
  void renderVendorNumber();
  void updateCheckButton();

  AccountsModel& accounts_;
  SalesModel& sales_;
  UrlOpener& opener_;
  Step step_ = Step::welcome;
  KeyRole role_ = KeyRole::admin;
  bool checking_ = false;

  QScrollArea* scroll_;
  QPushButton* back_;
  QLabel* counter_;
  QPushButton* continue_;
  QPushButton* done_;

  // Widgets of the access page (null before it is shown).
  QPointer<QVBoxLayout> accessList_;
  QPointer<QWidget> accessListHost_;
  QPointer<QLineEdit> vendorNumber_;
  QPointer<QPushButton> check_;
  QPointer<QProgressBar> checkProgress_;
};

}  // namespace cvn::app
