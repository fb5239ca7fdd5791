/*
 * Builds the form that takes an App Store Connect key and passes it on to be verified and stored.
 * A key file arrives by drop or through the file dialog, and both end in importKeyFile(), which
 * keeps its text in privateKey_ and fills the key ID from its name. Each field edit re-evaluates
 * the Save button through updateControls(). save() copies the fields into credentials and passes a
 * callback that holds a QPointer to the form, so the outcome comes back through setError(),
 * setVerifying() and saveFinished() only if the form still exists.
 */
#include "app/shell/account_form.h"

#include <utility>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QUrl>

#include "app/shell/account_form_rules.h"
#include "app/model/accounts_model.h"
#include "app/model/error_message.h"
#include "app/model/outcome.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "core/api/asc_error.h"
#include "core/client/key_file.h"

namespace cvn::app {
namespace {

using api::ASCError;

const QString kNoFile = QStringLiteral("No file chosen");

// Qt wraps a tool tip only when it is rich text, so the text is turned into escaped markup: long
// tips break into lines and a character such as > shows as written.
QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

// The body font's size in its monospaced variant, for the IDs.
QFont monospaced(const QFont& body) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // pointSizeF() is -1 for a font sized in pixels; the fixed font then keeps its own size.
  if (body.pointSizeF() > 0) font.setPointSizeF(body.pointSizeF());
  return font;
}

}  // namespace

// The "Private key" row: any dropped file goes to the form (the first one only; the drop does not
// look at the type). Only local files are read.
class AccountForm::KeyDropRow : public QWidget {
 public:
  KeyDropRow(AccountForm& form, QWidget* parent) : QWidget(parent), form_(form) { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Qt sends the drop only if the drag was accepted, so a drag with URLs is let in here and the
    // local-file test waits until dropEvent().
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;  // no file location: nothing happens
    form_.importKeyFile(urls.first().toLocalFile());
  }

 private:
  AccountForm& form_;
};

AccountForm::AccountForm(AccountsModel& accounts, std::optional<client::Account> reportsFor, QObject* owner,
                         std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent),
      accounts_(accounts),
      reportsFor_(std::move(reportsFor)),
      owner_(owner),
      guardedByOwner_(owner != nullptr),
      onSaved_(std::move(onSaved)) {
  setObjectName("accountForm");
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);

  // A reports key has no name, so name_ stays null in that mode; canSave() and the connection loop
  // below test for it.
  if (!reportsFor_) {
    name_ = new QLineEdit(this);
    name_->setObjectName("accountName");
    name_->setPlaceholderText("My Company");
    name_->setToolTip(plainToolTip("A name for this account in the app. Only you see it."));
    name_->setAccessibleName("Account name");
    form->addRow("Account name", name_);
  }

  issuerID_ = new QLineEdit(this);
  issuerID_->setObjectName("issuerID");
  issuerID_->setPlaceholderText("57246542-96fe-1a63-e053-0824d011072a");
  issuerID_->setToolTip(
      plainToolTip("Shown above the list of keys in App Store Connect under Users and Access > Integrations."));
  issuerID_->setAccessibleName("Issuer ID");
  issuerID_->setFont(monospaced(font()));
  form->addRow("Issuer ID", issuerID_);

  auto* keyRow = new KeyDropRow(*this, this);
  keyRow->setObjectName("privateKeyRow");
  auto* keyLayout = new QHBoxLayout(keyRow);
  keyLayout->setContentsMargins(0, 0, 0, 0);
  keyFileName_ = new QLabel(kNoFile, keyRow);
  keyFileName_->setObjectName("keyFileName");
  keyFileName_->setTextFormat(Qt::PlainText);
  chooseFile_ = new QPushButton(QStringLiteral("Choose .p8 File…"), keyRow);
  chooseFile_->setObjectName("chooseKeyFile");
  // In a dialog a focused push button can take over as the default; this one must not, so Return
  // stays with Verify and Save.
  chooseFile_->setAutoDefault(false);
  chooseFile_->setToolTip(plainToolTip(
      "The AuthKey .p8 file App Store Connect let you download once. You can also drop it here."));
  keyLayout->addWidget(keyFileName_, 0, Qt::AlignVCenter);
  keyLayout->addWidget(chooseFile_, 0, Qt::AlignVCenter);
  keyLayout->addStretch();
  form->addRow("Private key", keyRow);

  keyID_ = new QLineEdit(this);
  keyID_->setObjectName("keyID");
  keyID_->setPlaceholderText("Read from the file name");
  keyID_->setToolTip(plainToolTip("The key's identifier, read from the file name AuthKey_<Key ID>.p8."));
  keyID_->setAccessibleName("Key ID");
  keyID_->setFont(monospaced(font()));
  form->addRow("Key ID", keyID_);

  errorRow_ = new QWidget(this);
  errorRow_->setObjectName("errorRow");
  auto* errorLayout = new QHBoxLayout(errorRow_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  errorIcon_ = new QLabel(errorRow_);
  errorText_ = new QLabel(errorRow_);
  errorText_->setObjectName("errorText");
  errorText_->setTextFormat(Qt::PlainText);  // outside text: never rendered as markup
  errorText_->setWordWrap(true);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  errorLayout->addWidget(errorIcon_, 0, Qt::AlignTop);
  errorLayout->addWidget(errorText_, 1);
  errorRow_->hide();
  form->addRow(errorRow_);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  spinner_ = new QProgressBar(this);
  spinner_->setObjectName("spinner");
  spinner_->setRange(0, 0);  // busy
  spinner_->setTextVisible(false);
  spinner_->setMaximumWidth(48);
  spinner_->setAccessibleName("Verifying");
  spinner_->hide();
  saveButton_ = new QPushButton(QStringLiteral("Verify and Save"), this);
  saveButton_->setObjectName("saveButton");
  saveButton_->setDefault(true);
  actions->addWidget(spinner_, 0, Qt::AlignVCenter);
  actions->addWidget(saveButton_, 0, Qt::AlignVCenter);
  form->addRow(actions);

  connect(chooseFile_, &QPushButton::clicked, this, &AccountForm::chooseKeyFile);
  connect(saveButton_, &QPushButton::clicked, this, &AccountForm::save);
  for (QLineEdit* field : {name_, issuerID_, keyID_}) {
    if (field == nullptr) continue;
    connect(field, &QLineEdit::textChanged, this, &AccountForm::updateControls);
    // Return saves, as the window's default button would; save() itself refuses while disabled.
    connect(field, &QLineEdit::returnPressed, this, &AccountForm::save);
  }
  applyColors();
  updateControls();
}

bool AccountForm::canSave() const {
  return AccountFormRules::canSave({.newAccount = !reportsFor_,
                                    .name = name_ != nullptr ? name_->text() : QString(),
                                    .issuerID = issuerID_->text(),
                                    .keyID = keyID_->text(),
                                    .hasPrivateKey = !privateKey_.empty()});
}

void AccountForm::importKeyFile(const QString& path) {
  std::string text;
  try {
    text = client::KeyFile::read(path.toStdString());
  } catch (const client::KeyFile::Error& error) {
    // The earlier file and key stay.
    setError(QString::fromStdString(std::string(error.what()) + ". Choose the AuthKey .p8 file."));
    return;
  }
  privateKey_ = std::move(text);
  keyFile_ = path;
  keyFileName_->setText(QFileInfo(path).fileName());
  setError(std::nullopt);
  // A name without a key ID leaves the field alone: after "key.p8" a typed ID stays, after
  // "AuthKey_AB12 (1).p8" it becomes AB12.
  if (const std::optional<QString> keyID = AccountFormRules::keyIDFromFileName(QFileInfo(path).fileName())) {
    keyID_->setText(*keyID);
  }
  applyColors();
  // Needed although setText() may have done it through textChanged: that signal is silent when the
  // ID is unchanged or was not set, while the key itself is new and may now allow Save.
  updateControls();
}

void AccountForm::save() {
  if (verifying_ || !canSave()) return;
  // Set before the key is handed over, so the flag already blocks a second save and the callback's
  // reset comes after it, however soon it runs.
  setVerifying(true);  // an earlier error stays until the outcome is known

  client::ASCCredentials credentials;
  // Trimmed copies are sent while the fields keep what was typed; the key text goes as read, with
  // nothing trimmed.
  credentials.issuerID = AccountFormRules::trimmed(issuerID_->text()).toStdString();
  credentials.keyID = AccountFormRules::trimmed(keyID_->text()).toStdString();
  credentials.privateKeyPEM = privateKey_;

  // The save is not tied to the form: it runs to its end when the form is closed meanwhile, and
  // its onSaved still runs while the owner lives. Nothing touches a destroyed form.
  Done<> done([self = QPointer<AccountForm>(this), onSaved = onSaved_, owner = owner_,
               guarded = guardedByOwner_](const Outcome<void>& outcome) {
    if (outcome.ok()) {
      if (self) self->setError(std::nullopt);
      // An empty QPointer cannot tell a destroyed owner from one never given, so guarded records
      // which it was: with no owner onSaved runs, with a destroyed one it is skipped.
      if (onSaved && (!guarded || owner)) onSaved();
    } else {
      // Worked out even with no form left, because errorMessage() files the report for an
      // unexpected error.
      const QString text = saveErrorText(outcome.error());
      if (self) self->setError(text);
    }
    // Tested afresh, since onSaved may have destroyed the form, which turns self null.
    if (self) {
      self->setVerifying(false);
      // Sent last, so a listener already sees isVerifying() false and the final error.
      emit self->saveFinished();
    }
  });
  if (reportsFor_) {
    accounts_.addReportsKey(std::move(credentials), std::move(done));
  } else {
    accounts_.addAccount(AccountFormRules::trimmed(name_->text()).toStdString(), std::move(credentials), std::move(done));
  }
}

// Rethrows the stored exception to find its type, so error must not be null. Another ASCError kind
// leaves its handler without returning, anything else lands in the empty one, and both go on to
// errorMessage() with the original exception.
QString AccountForm::saveErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ASCError& asc) {
    if (asc.kind() == ASCError::Kind::unauthorized) {
      return QStringLiteral(
          "App Store Connect refused the key. Check that the Issuer ID belongs to this key and that the key is not "
          "revoked.");
    }
    if (asc.kind() == ASCError::Kind::transport) {
      return QStringLiteral("Could not reach App Store Connect. Check the network connection and try again.");
    }
  } catch (...) {
  }
  return errorMessage(error);
}

void AccountForm::showEvent(QShowEvent* event) {
  // A reports key belongs to the same team as the account's main key: its issuer ID is offered,
  // while one the user typed is kept.
  if (reportsFor_ && issuerID_->text().isEmpty()) {
    // Done on each show and not in the constructor, so a field left empty is filled again the next
    // time; setText() also refreshes the Save button through textChanged.
    issuerID_->setText(QString::fromStdString(reportsFor_->credentials.issuerID));
  }
  QWidget::showEvent(event);
}

void AccountForm::changeEvent(QEvent* event) {
  // The icon is a pixmap with its colour painted in, so it does not follow a new palette by itself
  // and must be drawn again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
  QWidget::changeEvent(event);
}

void AccountForm::chooseKeyFile() {
  // chooser_ is a QPointer and the dialog deletes itself on close, so it turns null again and a
  // later click opens a new one; while one is open, a click does nothing.
  if (chooser_) return;
  chooser_ = new QFileDialog(window(), QStringLiteral("Choose .p8 File"));
  chooser_->setObjectName("keyFileChooser");
  chooser_->setAttribute(Qt::WA_DeleteOnClose);
  chooser_->setFileMode(QFileDialog::ExistingFile);
  chooser_->setNameFilter(QStringLiteral("App Store Connect API key (*.p8)"));
  importing_ = true;
  connect(chooser_, &QFileDialog::fileSelected, this, &AccountForm::importKeyFile);
  // finished comes for a choice and for a cancel, fileSelected only for a choice, so the flag is
  // cleared here and not in importKeyFile(), which drops use too.
  connect(chooser_, &QFileDialog::finished, this, [this] { importing_ = false; });
  chooser_->open();
}

void AccountForm::setError(std::optional<QString> error) {
  error_ = std::move(error);
  errorText_->setText(error_.value_or(QString()));
  errorRow_->setVisible(error_.has_value());
}

void AccountForm::setVerifying(bool verifying) {
  verifying_ = verifying;
  spinner_->setVisible(verifying);
  updateControls();
}

// canSave() says nothing of a running save, so verifying_ is added here; a complete form still has
// its button off until setVerifying(false) calls this again.
void AccountForm::updateControls() { saveButton_->setEnabled(!verifying_ && canSave()); }

void AccountForm::applyColors() {
  setTextColor(*errorText_, SemanticColor::red);
  errorIcon_->setPixmap(Symbols::tintedPixmap("exclamationmark.triangle.fill",
                                              semanticColor(SemanticColor::red, palette()),
                                              errorText_->fontMetrics().height(), devicePixelRatioF()));
  // The file name in the secondary colour until a file is chosen.
  setTextColor(*keyFileName_, keyFile_ ? SemanticColor::primary : SemanticColor::secondary);
}

}  // namespace cvn::app
