/*
 * Draws the accounts pane from two models and turns its buttons and fields into calls on them.
 * Model signals drive the drawing: changed accounts or a changed default redraw the rows and the
 * detail, a new selection redraws the detail, new access results redraw the access rows, and a
 * vendor revision updates the vendor field. The detail's widgets are built and dropped together,
 * and their pointers are null while no account is selected, so drawing methods test them before
 * use. Actions leave the redrawing of account data to those signals and report failures through
 * one shared error line.
 */
#include "app/settings/accounts_settings.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/access_state_label.h"
#include "app/shell/account_form.h"
#include "app/shell/account_form_rules.h"
#include "app/model/accounts_model.h"
#include "app/model/sales_model.h"
#include "app/model/error_message.h"
#include "app/widgets/semantic_colors.h"
#include "app/settings/settings_form.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/text_styles.h"
#include "core/platform/locale_text.h"

namespace cvn::app {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* secondary(const QString& text, QWidget* parent, const char* objectName = nullptr) {
  QLabel* label = wrappedLabel(text, parent, objectName);
  setTextColor(*label, SemanticColor::secondary);
  return label;
}

QPushButton* destructive(const QString& title, QWidget* parent, const char* objectName) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(objectName);
  setTextColor(*button, SemanticColor::red);
  return button;
}

// Empties `layout` and the layouts inside it. Asks only for items it still has: an empty
// QFormLayout warns when asked for item 0.
void clear(QLayout& layout) {
  while (layout.count() > 0) {
    // takeAt hands the item to the caller, hence the delete at the end of the loop. An item does
    // not own its widget, so the widget is deleted separately.
    QLayoutItem* item = layout.takeAt(0);
    // Deferred because a redraw can start inside a click on a widget being removed: "Make Default"
    // reloads the accounts, which replaces the row its own button sits in.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    // A nested layout is its own item, so deleting the item frees it. It must be emptied first, or
    // its widgets would stay behind as children of the host.
    if (QLayout* inner = item->layout()) clear(*inner);
    delete item;
  }
}

}  // namespace

AccountsSettings::AccountsSettings(AccountsModel& accounts, SalesModel& sales, Clock now, QWidget* parent)
    : QWidget(parent), accounts_(accounts), sales_(sales), now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
  setObjectName("accountsSettings");
  // Made before any drawing, since renderChecked stops this timer before it looks at anything
  // else.
  checkedTicks_ = new QTimer(this);
  checkedTicks_->setObjectName("checkedTicks");
  // One shot, because renderChecked works out a new interval for each start: the text may change
  // in a second now and in a minute next time.
  checkedTicks_->setSingleShot(true);
  connect(checkedTicks_, &QTimer::timeout, this, &AccountsSettings::renderChecked);
  QVBoxLayout* column = scrollingColumn(*this);
  QWidget* content = column->parentWidget();

  QFormLayout* accountsSection =
      addSection(*column, {}, "Keys are kept in your login keychain and shared with the cvn command line tool.",
                 "accountsSection");
  // The rows get a host widget of their own, so renderAccounts can empty and refill them without
  // touching the form around them. It finds the host again through the layout's parentWidget().
  auto* rowsHost = new QWidget(content);
  accountRows_ = new QVBoxLayout(rowsHost);
  accountRows_->setContentsMargins(0, 0, 0, 0);
  accountsSection->addRow(rowsHost);

  errorLine_ = wrappedLabel({}, content, "error");
  setTextColor(*errorLine_, SemanticColor::red);
  errorLine_->hide();
  column->addWidget(errorLine_);

  auto* add = new QPushButton("Add Account…", content);
  add->setObjectName("addAccount");
  connect(add, &QPushButton::clicked, this, &AccountsSettings::addAccount);
  auto* addRow = new QHBoxLayout();
  addRow->addWidget(add);
  addRow->addStretch();
  column->addLayout(addRow);

  // An empty layout holds the detail's place above the stretch, so a rebuilt detail lands in the
  // same spot each time.
  detailHost_ = new QVBoxLayout();
  column->addLayout(detailHost_);
  column->addStretch();

  // Giving `this` as the context ends the connection together with the pane, so a model that lives
  // on does not call into a destroyed widget.
  connect(&accounts_, &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    switch (field) {
      case AccountsModel::Field::accounts:
      case AccountsModel::Field::defaultKeyID:
        renderAccounts();
        // A reload can rename or remove the selected account or change its reports key.
        // renderDetail finds out whether any of that happened and otherwise keeps its widgets.
        renderDetail();
        break;
      case AccountsModel::Field::selectedKeyID:
        renderDetail();
        break;
      case AccountsModel::Field::keyAccess:
        renderAccess();
        break;
      default:
        break;
    }
  });
  connect(&sales_, &SalesModel::changed, this, [this](SalesModel::Field field) {
    if (field == SalesModel::Field::vendorRevision) renderVendorNumber();
  });
  // The signals tell only of later changes, so the state the models already hold is drawn here,
  // once the layouts that both methods fill exist.
  renderAccounts();
  renderDetail();
}

// ---- Drawing ----

void AccountsSettings::renderAccounts() {
  clear(*accountRows_);
  QWidget* host = accountRows_->parentWidget();
  if (accounts_.accounts().empty()) {
    accountRows_->addWidget(secondary("No accounts", host, "noAccounts"));
    return;
  }
  for (const client::Account& account : accounts_.accounts()) {
    auto* row = new QWidget(host);
    row->setObjectName("accountRow");
    // Rows share one object name; the key ID kept as a property tells them apart.
    row->setProperty("keyID", qs(account.credentials.keyID));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* names = new QVBoxLayout();
    names->addWidget(wrappedLabel(qs(account.name), row, "accountName"));
    QLabel* keys = secondary(
        "Key " + qs(account.credentials.keyID) + " · Issuer " + qs(account.credentials.issuerID), row, "keyLine");
    // One line keeps the key and issuer IDs whole, so they can be read and selected without a
    // break inside.
    keys->setWordWrap(false);
    setTextStyle(*keys, TextStyle::caption);
    keys->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(keys);
    line->addLayout(names);
    line->addStretch();
    if (accounts_.defaultKeyID() == account.credentials.keyID) {
      line->addWidget(secondary("Default", row, "default"));
    } else {
      auto* makeDefault = new QPushButton("Make Default", row);
      makeDefault->setObjectName("makeDefault");
      // The account is captured by copy: the click comes after the loop has ended, when a reload
      // may have replaced the list that `account` refers to. The local button hides the method of
      // the same name, so the call needs `this->`.
      connect(makeDefault, &QPushButton::clicked, this, [this, account] { this->makeDefault(account); });
      line->addWidget(makeDefault);
    }
    QPushButton* remove = destructive("Remove…", row, "remove");
    connect(remove, &QPushButton::clicked, this, [this, account] { confirmRemoval(account); });
    line->addWidget(remove);
    accountRows_->addWidget(row);
  }
}

// Brings the detail in line with the selection. The same account with the same name and reports
// key keeps its widgets and gets only fresh access rows and vendor number; any other case drops
// the old detail and builds a new one, or none when nothing is selected.
void AccountsSettings::renderDetail() {
  const std::optional<client::Account> selected = accounts_.selectedAccount();
  const std::optional<std::string> keyID =
      selected ? std::optional<std::string>(selected->credentials.keyID) : std::nullopt;
  // Joins the account data that the built widgets depend on besides the key ID: the name in the
  // section title and the reports key, which decides between "Remove" and "Add…". "Work" with
  // reports key KR gives "Work\nKR"; without it, "Work\n". The two differ, so dropping the key
  // rebuilds the detail.
  const auto shape = [](const client::Account& account) {
    return account.name + '\n' + (account.reportsCredentials ? account.reportsCredentials->keyID : std::string());
  };
  // The order of the tests guards `*selected`: a drawn detail has a key ID in detailKeyID_, so an
  // equal keyID means an account is selected.
  if (detail_ != nullptr && keyID == detailKeyID_ && shape(*selected) == detailShape_) {
    // The same account as drawn: the vendor field keeps its text and cursor.
    renderAccess();
    renderVendorNumber();
    return;
  }
  if (detail_ != nullptr) {
    // Hidden at once because deleteLater waits for the event loop, and until then the old detail
    // would show beside the new one.
    detail_->hide();
    detail_->deleteLater();
    // The pointers are cleared now, not when the widgets go: the drawing methods take a non-null
    // pointer to mean a widget that is in use.
    detail_ = nullptr;
    vendorNumber_ = nullptr;
    reportsKeyRow_ = nullptr;
    accessRows_ = nullptr;
    check_ = nullptr;
    spinner_ = nullptr;
    checked_ = nullptr;
    checkedTicks_->stop();
  }
  // Stored even when empty, which makes renderAccess and renderChecked return early while no
  // account is selected.
  detailKeyID_ = keyID;
  if (!selected) return;
  detailShape_ = shape(*selected);

  detail_ = new QWidget(detailHost_->parentWidget());
  detail_->setObjectName("accountDetail");
  auto* column = new QVBoxLayout(detail_);
  column->setContentsMargins(0, 0, 0, 0);
  QFormLayout* rows = addSection(
      *column, "What " + qs(selected->name) + "'s key can read",
      "Each source is tried with one read. Sales reports and App Analytics use the reports key when there is one, so "
      "the main key can stay App Manager. Sales reports also need the vendor number, found in App Store Connect under "
      "Payments and Financial Reports. Writes are not tried; a key without write access says so when you apply.",
      "detailSection");

  vendorNumber_ = new QLineEdit(detail_);
  vendorNumber_->setObjectName("vendorNumber");
  vendorNumber_->setPlaceholderText("e.g. 85012345");
  vendorNumber_->setToolTip(
      "Your vendor number, shown as Vendor # in App Store Connect under Payments and Financial Reports. Sales reports "
      "need it.");
  vendorNumber_->setText(qs(sales_.vendorNumber()));
  // textEdited comes only from the user's edits, not from setText, so a number that
  // renderVendorNumber writes into the field is not sent back to the model.
  connect(vendorNumber_, &QLineEdit::textEdited, this,
          [this](const QString& text) { sales_.setVendorNumber(text.toStdString()); });
  // Return is not held back by the disabled button, so it can start a second check while one is
  // running.
  connect(vendorNumber_, &QLineEdit::returnPressed, this, &AccountsSettings::checkAccess);
  rows->addRow("Vendor number", vendorNumber_);

  reportsKeyRow_ = new QWidget(detail_);
  reportsKeyRow_->setObjectName("reportsKeyRow");
  auto* reports = new QHBoxLayout(reportsKeyRow_);
  reports->setContentsMargins(0, 0, 0, 0);
  // The row offers one action at a time: removing the key that is there, or adding one when there
  // is none. The choice stays valid because the reports key is part of the shape that renderDetail
  // compares.
  if (selected->reportsCredentials) {
    QLabel* id = wrappedLabel(qs(selected->reportsCredentials->keyID), reportsKeyRow_, "reportsKeyID");
    id->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reports->addWidget(id);
    QPushButton* remove = destructive("Remove", reportsKeyRow_, "removeReportsKey");
    remove->setToolTip("Stop using the reports key. Sales and App Analytics go back to the main key.");
    connect(remove, &QPushButton::clicked, this, &AccountsSettings::removeReportsKey);
    reports->addWidget(remove);
  } else {
    reports->addWidget(secondary("None", reportsKeyRow_, "noReportsKey"));
    auto* add = new QPushButton("Add…", reportsKeyRow_);
    add->setObjectName("addReportsKey");
    add->setToolTip("Add a second key, usually with the Sales role, used only for sales reports and App Analytics.");
    connect(add, &QPushButton::clicked, this, &AccountsSettings::addReportsKey);
    reports->addWidget(add);
  }
  reports->addStretch();
  rows->addRow("Reports key", reportsKeyRow_);

  auto* accessHost = new QWidget(detail_);
  accessHost->setObjectName("accessRows");
  accessRows_ = new QVBoxLayout(accessHost);
  accessRows_->setContentsMargins(0, 0, 0, 0);
  rows->addRow(accessHost);

  auto* checkRow = new QHBoxLayout();
  check_ = new QPushButton("Check Access", detail_);
  check_->setObjectName("checkAccess");
  connect(check_, &QPushButton::clicked, this, &AccountsSettings::checkAccess);
  checkRow->addWidget(check_);
  spinner_ = smallSpinner(detail_, "checkProgress");
  checkRow->addWidget(spinner_);
  checked_ = secondary({}, detail_, "checked");
  // The label takes the row's room: a wrapping label left at its own width breaks even a short
  // text ("Checked 4 seconds" / "ago").
  checkRow->addWidget(checked_, 1);
  rows->addRow(checkRow);

  detailHost_->addWidget(detail_);
  renderAccess();
  // checking_ belongs to the pane and outlives a detail. Selecting another account during a check
  // builds a new button and spinner, which must start out disabled and visible.
  setChecking(checking_);
}

// Rebuilds the area rows from the result stored for the drawn account. Both ways out end in
// renderChecked, as the "Checked" text dates the same result; without a stored result the rows
// stay empty and the text is hidden.
void AccountsSettings::renderAccess() {
  if (accessRows_ == nullptr || !detailKeyID_) return;
  clear(*accessRows_);
  const auto found = accounts_.keyAccess().find(*detailKeyID_);
  QWidget* host = accessRows_->parentWidget();
  if (found == accounts_.keyAccess().end()) {
    renderChecked();
    return;
  }
  auto* form = new QFormLayout();
  form->setContentsMargins(0, 0, 0, 0);
  for (const client::KeyAccess::Area& area : found->second.areas) {
    auto* label = new AccessStateLabel(area.state, host);
    // The area's ID makes the name unique within the pane: "sales" gives "access-sales".
    label->setObjectName("access-" + qs(area.id));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);  // its text beside its symbol
    form->addRow(wrappedLabel(qs(area.title), host, "areaTitle"), label);
  }
  accessRows_->addLayout(form);
  renderChecked();
}

// Writes the text and plans its own next run. It is called after each redraw of the access rows,
// when the pane is shown and by the timer itself, so it first stops a tick still pending from an
// earlier call.
void AccountsSettings::renderChecked() {
  checkedTicks_->stop();
  if (checked_ == nullptr || !detailKeyID_) return;
  const auto found = accounts_.keyAccess().find(*detailKeyID_);
  if (found == accounts_.keyAccess().end()) {
    checked_->clear();
    checked_->hide();
    return;
  }
  // One reading of the clock serves both the text and the interval. With two, a change falling
  // between them would time the next tick for a text that is not on screen.
  const auto now = now_();
  checked_->setText("Checked " + qs(platform::relativeTimeText(found->second.checked, now)));
  checked_->show();
  // A hidden pane gets its text but no timer; showEvent calls this again and starts it.
  if (!isVisible()) return;
  // Once a day at least: a timer's interval is an int of milliseconds.
  constexpr std::chrono::milliseconds longest = std::chrono::hours(24);
  // A day is 86,400,000 ms, well inside an int, which ends at about 24.8 days. If the text changes
  // later than that, the tick writes the same text and starts another wait.
  checkedTicks_->start(std::min(platform::relativeTimeTextChangesIn(found->second.checked, now), longest));
}

// Qt already counts the widget as visible when it delivers this event, so renderChecked renews a
// text that aged while hidden and also starts the tick.
void AccountsSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  renderChecked();
}

void AccountsSettings::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  checkedTicks_->stop();
}

void AccountsSettings::renderVendorNumber() {
  if (vendorNumber_ == nullptr) return;
  // Only a real difference replaces the text: the user's own edits keep their cursor and blanks.
  const QString stored = qs(sales_.vendorNumber());
  // Typing " 85012345 " may store "85012345": both trim to the same, so the field is left alone. A
  // stored "777" differs and replaces the text.
  if (AccountFormRules::trimmed(vendorNumber_->text()) != AccountFormRules::trimmed(stored)) {
    vendorNumber_->setText(stored);
  }
}

// Shows a failure, or hides the line when given nothing. The line is shared by the actions, so a
// later message replaces an earlier one.
void AccountsSettings::setError(std::optional<QString> error) {
  error_ = std::move(error);
  // Each call marks the line as not a check's. checkAccess therefore sets the flag only after
  // calling this.
  errorFromCheck_ = false;
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->setVisible(error_.has_value());
}

// The flag is kept even when no detail is drawn; renderDetail applies it to the widgets it builds
// later.
void AccountsSettings::setChecking(bool checking) {
  checking_ = checking;
  if (check_ != nullptr) check_->setEnabled(!checking_);
  if (spinner_ != nullptr) spinner_->setVisible(checking_);
}

// ---- Actions ----

void AccountsSettings::makeDefault(const client::Account& account) {
  try {
    // This writes to the store behind the model, so the model learns of the new default only from
    // the reload below. A failure returns before that and leaves the rows as they were.
    accounts_.store().setDefaultKeyID(account.credentials.keyID);
  } catch (...) {
    setError(errorMessage(std::current_exception()));
    return;
  }
  accounts_.reloadAccounts();
  setError(std::nullopt);
}

void AccountsSettings::confirmRemoval(const client::Account& account) {
  // A copy, so the removal acts on the account the user was asked about even if the list is
  // reloaded while the dialog is open.
  removing_ = account;
  if (confirmation_) confirmation_->deleteLater();
  auto* box = new QMessageBox(QMessageBox::Warning, "Remove " + qs(account.name) + "?",
                              "Remove " + qs(account.name) + "?", QMessageBox::Cancel, this);
  box->setObjectName("removeConfirmation");
  // Markup in an account's name shows as written instead of being rendered.
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(
      "The key is deleted from this computer's keychain. It stays valid in App Store Connect until you revoke it "
      "there.");
  QPushButton* remove = box->addButton("Remove", QMessageBox::DestructiveRole);
  remove->setObjectName("confirmRemove");
  // Return must not delete a key, so it answers Cancel.
  box->setDefaultButton(QMessageBox::Cancel);
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    // Comparing the button covers every other way to close: Cancel, Escape or a reject() from code
    // leave a different button or none. The removal has to come before the reset, because
    // removeAccount reads removing_.
    if (box->clickedButton() == remove) removeAccount();
    removing_.reset();  // however the dialog closes
    box->deleteLater();
  });
  confirmation_ = box;
  // open() returns at once; the answer arrives through the finished handler above.
  box->open();
}

void AccountsSettings::removeAccount() {
  if (!removing_) return;
  try {
    // Rows and detail are not touched here: a removal that succeeds reaches them through the
    // model's change signals.
    accounts_.removeAccount(removing_->credentials.keyID);
    setError(std::nullopt);
  } catch (...) {
    setError(errorMessage(std::current_exception()));
  }
}

void AccountsSettings::checkAccess() {
  // Set before the check is started, so its callback is the one to end the wait.
  setChecking(true);
  accounts_.refreshKeyAccess(true, Done<>(this, [this](const Outcome<void>& outcome) {
                            // Overlapping checks: the first to end ends the wait, as the pane shows.
                            setChecking(false);
                            // A check that ran out of memory says so; the earlier results stay.
                            // The next check that succeeds takes its line away, not another's.
                            try {
                              // Throws the failure if the check ended with one; the next line is
                              // reached only on success.
                              outcome.value();
                              // A failed "Make Default" followed by a good check keeps its
                              // message, since that line was not written by a check.
                              if (errorFromCheck_) setError(std::nullopt);
                            } catch (...) {
                              setError(errorMessage(std::current_exception()));
                              // Must follow setError, which resets the flag.
                              errorFromCheck_ = true;
                            }
                            // Comes last, so a listener finds the button, spinner and error line
                            // already up to date.
                            emit checkFinished();
                          }));
}

void AccountsSettings::removeReportsKey() {
  // Dropping the reports key is the same model call as adding one, made without credentials.
  accounts_.addReportsKey(std::nullopt, Done<>(this, [this](const Outcome<void>& outcome) {
                         if (outcome.ok()) {
                           setError(std::nullopt);
                         } else {
                           try {
                             // Called only for its throw, which gives errorMessage an exception to
                             // describe.
                             outcome.value();
                           } catch (...) {
                             setError(errorMessage(std::current_exception()));
                           }
                         }
                         // Sent after success and failure alike; error() tells which it was.
                         emit reportsKeyRemovalFinished();
                       }));
}

// Builds and opens a dialog around an AccountForm and returns at once. The dialog owns its
// contents and deletes itself when closed; callers hold it in a QPointer, which then turns null
// and tells them that no sheet is open.
QDialog* AccountsSettings::sheet(const QString& title, const QString& note, std::optional<client::Account> reportsFor,
                                 std::function<void()> closed) {
  auto* dialog = new QDialog(this);
  dialog->setWindowTitle(title);
  dialog->setFixedWidth(520);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  QLabel* heading = wrappedLabel(title, dialog, "sheetTitle");
  setTextStyle(*heading, TextStyle::title2, QFont::Bold);
  column->addWidget(heading);
  if (!note.isEmpty()) column->addWidget(secondary(note, dialog, "sheetNote"));
  // The form gets a guarded pointer, so a call that comes after the dialog was deleted does
  // nothing.
  QPointer<QDialog> guard(dialog);
  column->addWidget(new AccountForm(accounts_, std::move(reportsFor), dialog, [guard] {
    if (guard) guard->accept();
  }, dialog));
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("cancel");
  // Buttons in a dialog are auto-default, which would let Return in a text field press Cancel and
  // throw the input away.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);  // Escape rejects too
  bottom->addWidget(cancel);
  column->addLayout(bottom);
  connect(dialog, &QDialog::finished, this, std::move(closed));
  dialog->open();
  return dialog;
}

void AccountsSettings::addAccount() {
  // One sheet at a time: a second click does nothing until the first dialog has closed and been
  // deleted.
  if (accountSheet_) return;
  accountSheet_ = sheet("Add Account", {}, std::nullopt, [] {});
}

void AccountsSettings::addReportsKey() {
  if (reportsKeySheet_) return;
  // The selected account is taken as the sheet opens and handed to the form by value.
  reportsKeySheet_ = sheet("Add Reports Key",
                           "Create a key with the Sales role in App Store Connect (Users and Access > Integrations), "
                           "then choose its .p8 file. It is used only to read sales reports and App Analytics.",
                           accounts_.selectedAccount(), [] {});
}

}  // namespace cvn::app
