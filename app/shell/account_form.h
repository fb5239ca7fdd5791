#pragma once
// AccountForm: where the user hands the program an App Store Connect API key (issuer ID, key ID and
// the .p8 file), either as a new account (with a name) or as the reports key of an existing
// account. Save hands the key to AccountsModel, which verifies it with App Store Connect before storing
// it; a refusal or an unreachable service is shown under the fields in words that name the fix.
// The form never closes itself: after a successful save it runs the caller's onSaved. A
// self-contained widget, used by the first-run walk-through and the Settings accounts pane.
//
// GUI thread only. The key text is read only from a chosen or dropped local file and is never
// shown, logged or put into an error.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/client/account.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QFileDialog;

namespace cvn::app {

class AccountsModel;

class AccountForm : public QWidget {
  Q_OBJECT

 public:
  // `reportsFor` absent: a new account; present: a reports key for that account (the selected
  // one). `onSaved` runs once after each successful save, also when the form was closed while
  // the save ran, but never once `owner` is gone (a null owner: always).
  AccountForm(AccountsModel& accounts, std::optional<client::Account> reportsFor, QObject* owner,
              std::function<void()> onSaved, QWidget* parent = nullptr);

  // Save may be pressed now (the button also stays disabled while a save runs).
  bool canSave() const;

  // Reads the local key file at `path` into the form: its text becomes the key, its name is
  // shown, a key ID in its name ("AuthKey_<Key ID>.p8") replaces the typed one, and a shown error
  // goes. A file that cannot be read shows "Could not read <name>: <reason>" and changes nothing.
  void importKeyFile(const QString& path);

  // Verifies and stores the entered key (see AccountsModel::addAccount and addReportsKey); returns at
  // once. Does nothing while a save runs or when canSave() is false.
  void save();

  // The text shown for a failed save: fixed texts for a refused key and an unreachable service,
  // errorMessage (which files a report) for anything else.
  static QString saveErrorText(const std::exception_ptr& error);

  bool isVerifying() const { return verifying_; }
  bool isImporting() const { return importing_; }
  // The shown error, if any.
  const std::optional<QString>& error() const { return error_; }

 signals:
  // A save has ended, either way (after onSaved on success).
  void saveFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class KeyDropRow;

  void chooseKeyFile();
  void setError(std::optional<QString> error);
  void setVerifying(bool verifying);
  void updateControls();
  void applyColors();

  AccountsModel& accounts_;
  std::optional<client::Account> reportsFor_;
  QPointer<QObject> owner_;
  bool guardedByOwner_;
  std::function<void()> onSaved_;

  std::optional<QString> keyFile_;  // path of the file last read
  std::string privateKey_;
  bool importing_ = false;
  bool verifying_ = false;
  std::optional<QString> error_;

  QLineEdit* name_ = nullptr;  // new accounts only
  QLineEdit* issuerID_;
  QLabel* keyFileName_;
  QPushButton* chooseFile_;
  QLineEdit* keyID_;
  QWidget* errorRow_;
  QLabel* errorIcon_;
  QLabel* errorText_;
  QProgressBar* spinner_;
  QPushButton* saveButton_;
  QPointer<QFileDialog> chooser_;
};

}  // namespace cvn::app
