#pragma once
// AccountsSettings: the Accounts tab of the Settings window. It lists the stored App Store Connect
// accounts, marks and changes the default, removes an account after a confirmation and adds one
// through AccountForm; for the account selected in the main window it edits the vendor number,
// adds or removes the reports key, shows what the keys can read and checks that again on request.
//
// The pane keeps no account data: it reads AccountsModel (and the vendor number from SalesModel) and redraws on its changes. Its own state
// (open sheets, the running check, the account awaiting removal, the last failure) starts afresh
// with every pane. Showing it starts no work; while it shows, its "Checked" text is written again
// whenever the time it names changes. GUI thread only.

#include <chrono>
#include <functional>
#include <optional>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/client/account.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace cvn::app {

class AccountsModel;
class SalesModel;

class AccountsSettings : public QWidget {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `now` dates the "Checked" text (the system clock when empty).
  explicit AccountsSettings(AccountsModel& accounts, SalesModel& sales, Clock now = {}, QWidget* parent = nullptr);

  // Makes `account` the default in the model's store, then reloads the accounts; a failure is shown
  // and nothing is reloaded.
  void makeDefault(const client::Account& account);
  // Asks to remove `account` (the confirmation dialog); "Remove" there runs removeAccount.
  void confirmRemoval(const client::Account& account);
  // Removes the account awaiting confirmation (nothing when none).
  void removeAccount();
  // Probes the selected account's keys again (forced); checks may overlap.
  void checkAccess();
  // Drops the selected account's reports key (no confirmation).
  void removeReportsKey();
  // Open the add-account and the add-reports-key sheets.
  void addAccount();
  void addReportsKey();

  const std::optional<QString>& error() const { return error_; }
  bool isChecking() const { return checking_; }
  const std::optional<client::Account>& removing() const { return removing_; }
  // The open confirmation and sheets, if any.
  QMessageBox* confirmation() const { return confirmation_; }
  QDialog* accountSheet() const { return accountSheet_; }
  QDialog* reportsKeySheet() const { return reportsKeySheet_; }

 signals:
  // A check started here has ended (after the pane redrew).
  void checkFinished();
  // A reports-key removal started here has ended.
  void reportsKeyRemovalFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void renderAccounts();
  void renderDetail();
  void renderAccess();
  // The "Checked" text of the stored result, and the tick that writes it again when it changes.
  void renderChecked();
  void renderVendorNumber();
  void setError(std::optional<QString> error);
  void setChecking(bool checking);
  QDialog* sheet(const QString& title, const QString& note, std::optional<client::Account> reportsFor,
                 std::function<void()> closed);

  AccountsModel& accounts_;
  SalesModel& sales_;
  Clock now_;

  bool checking_ = false;
  std::optional<client::Account> removing_;
  std::optional<QString> error_;
  bool errorFromCheck_ = false;  // the line shown is a check's: the next check that succeeds clears it
  QPointer<QMessageBox> confirmation_;
  QPointer<QDialog> accountSheet_;
  QPointer<QDialog> reportsKeySheet_;

  QVBoxLayout* accountRows_;
  QLabel* errorLine_;
  QVBoxLayout* detailHost_;
  QWidget* detail_ = nullptr;  // absent without a selected account
  std::optional<std::string> detailKeyID_;
  std::string detailShape_;  // the drawn account's name and reports key ID
  QLineEdit* vendorNumber_ = nullptr;
  QWidget* reportsKeyRow_ = nullptr;
  QVBoxLayout* accessRows_ = nullptr;
  QPushButton* check_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* checked_ = nullptr;
  QTimer* checkedTicks_ = nullptr;
};

}  // namespace cvn::app
