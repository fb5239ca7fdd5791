/*
 * Runs an update session as a chain of dialogs. checkForUpdates() reads the feed in the background
 * and its result becomes an offer, a plain message or an error; accepting the offer starts a
 * download, which again ends in a dialog. show() swaps one dialog for the next and endSession()
 * closes the chain. Background results carry the session number they started under and are ignored
 * once session_ has moved on. releaseNotesText() prepares the feed's notes for the offer.
 */
#include "app/settings/feed_updater.h"

#include <map>
#include <optional>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/widgets/text_styles.h"
#include "app/shell/url_opener.h"

namespace cvn::app {

namespace {

constexpr char kTitle[] = "Software Update";

QString text(const std::string& value) { return QString::fromStdString(value); }

// The character an entity's name stands for ("amp" -> '&', "#233" -> 'é'); none when unknown.
std::optional<char32_t> entityCharacter(const QString& name) {
  static const std::map<QString, char32_t> named = {
      {"amp", U'&'},  {"lt", U'<'},     {"gt", U'>'},     {"quot", U'"'},   {"apos", U'\''},
      {"nbsp", 0xA0}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"bull", 0x2022},
  };
  if (name.startsWith(QLatin1Char('#'))) {
    bool ok = false;
    const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
    // For "#x2014" two characters are skipped and "2014" is read in base 16; for "#233" one is
    // skipped and 233 is read in base 10. Missing digits leave ok false.
    const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    // Zero would put a NUL into the text, and surrogates or values above 0x10FFFF are no
    // characters. "#9999999" parses as a number but is refused here.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(code);
  }
  // The lookup is case-sensitive, so "AMP" counts as unknown.
  const auto found = named.find(name);
  return found == named.end() ? std::nullopt : std::optional<char32_t>(found->second);
}

}  // namespace

// Works in two passes, tags first and entities second. The order matters: "&lt;b&gt;" must come
// out as the visible text "<b>", and decoding first would turn it into a tag that is then removed.
QString releaseNotesText(const QString& notes) {
  // Tags that end a line or an item become line breaks (a list item starts with a bullet); every
  // other tag goes. A "<" that opens no tag stays as written.
  static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)\\b[^<>]*>"));
  // Names are in lower case because the tag's name is lowered before the lookup.
  static const QSet<QString> breaking = {"br", "p", "div", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "tr"};
  QString plain;
  qsizetype at = 0;
  // `at` is the end of the last tag handled, so each round copies the text between two tags.
  for (auto match = tag.globalMatch(notes); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    plain += notes.mid(at, found.capturedStart() - at);
    at = found.capturedEnd();
    const QString name = found.captured(2).toLower();
    if (name == QLatin1String("li") && found.captured(1).isEmpty()) {
      // After "</li>" the line break is already there, so "<li>A</li><li>B</li>" gets no empty
      // line between its items.
      if (!plain.isEmpty() && !plain.endsWith(QLatin1Char('\n'))) plain += QLatin1Char('\n');
      plain += QStringLiteral("\u2022 ");
    } else if (breaking.contains(name) && (name == QLatin1String("br") || !found.captured(1).isEmpty())) {
      // A closing tag adds a break only where the text does not end in one, so "</li></ul>" gives
      // a single break. "br" adds one regardless, so "<br><br>" leaves an empty line.
      if (!plain.endsWith(QLatin1Char('\n')) || name == QLatin1String("br")) plain += QLatin1Char('\n');
    }
  }
  plain += notes.mid(at);

  // Entities: "&name;" and "&#n;" / "&#xh;" become their characters; unknown ones stay.
  static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,8});"));
  QString decoded;
  // From here `at` counts in `plain`, no longer in `notes`.
  at = 0;
  // Matches are taken from `plain`, not from the output, so text is decoded once: "&amp;lt;"
  // becomes "&lt;" and not "<".
  for (auto match = entity.globalMatch(plain); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    decoded += plain.mid(at, found.capturedStart() - at);
    at = found.capturedEnd();
    if (const std::optional<char32_t> character = entityCharacter(found.captured(1))) {
      // fromUcs4 is used because a character above 0xFFFF takes two QChars.
      decoded += QString::fromUcs4(&*character, 1);
    } else {
      decoded += found.captured(0);
    }
  }
  decoded += plain.mid(at);
  // Trimming also drops the break left by a closing tag at the very end.
  return decoded.trimmed();
}

namespace {

}  // namespace

FeedUpdater::FeedUpdater(Options options, QObject* parent) : Updater(parent), options_(std::move(options)) {
  // The Show in Folder handler uses the opener without a null check. Only the pointer is kept, so
  // an opener passed in must outlive the updater.
  if (options_.opener == nullptr) options_.opener = &UrlOpener::desktop();
}

FeedUpdater::~FeedUpdater() {
  stop_.request_stop();
  // The dialogs are created without a parent, so nothing else deletes the one still open. The
  // QPointer is null when there is none, and deleting null does nothing.
  delete dialog_.data();
}

void FeedUpdater::setBusy(bool busy) {
  // Listeners hear changes only: going from offer to download to result keeps busy_ true, so a
  // session gives one false and one true.
  if (busy_ == busy) return;
  busy_ = busy;
  emit canCheckForUpdatesChanged(!busy_);
}

// Shows `dialog` as the session's current one, in place of the one before; the session ends when
// its current dialog closes.
void FeedUpdater::show(QDialog* dialog) {
  if (QDialog* previous = dialog_.data()) {
    // hide() does not emit finished, so replacing a dialog does not end the session.
    previous->hide();
    previous->deleteLater();  // it may be the sender of the signal that got us here
  }
  dialog_ = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromLatin1(kTitle));
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // Only the current dialog may end the session; one that was already replaced must not take its
    // successor down.
    if (dialog_ == dialog) endSession();
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void FeedUpdater::endSession() {
  stop_.request_stop();
  ++session_;  // results of the session's work that are still on their way are dropped
  if (QDialog* dialog = dialog_.data()) {
    // Cleared before the dialog is hidden, so a handler that runs meanwhile no longer finds it
    // current and does not come back in here.
    dialog_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
  }
  // Comes last because a listener may start a new check from the signal, and must then find the
  // old session fully cleared.
  setBusy(false);
}

void FeedUpdater::checkForUpdates() {
  if (busy_) return;
  setBusy(true);
  // A stop request cannot be taken back, so a source used by an ended session would hand the
  // worker a token that is already stopped.
  stop_ = std::stop_source();
  // With session_ at 0 the first check runs as 1, its end makes 2 and the next check runs as 3, so
  // a late result of 1 matches nothing.
  const int session = ++session_;
  const std::string current = options_.settings.currentVersion;
  // The worker gets its own copies of the settings and transports and does not touch the updater
  // from its thread.
  runInBackground<std::optional<updates::AppcastItem>>(
      stop_.get_token(),
      [settings = options_.settings, transports = options_.transports](std::stop_token stop) {
        return updates::SoftwareUpdate::check(settings, transports, stop);
      },
      {this, [this, session, current](const Outcome<std::optional<updates::AppcastItem>>& outcome) {
         if (session != session_) return;
         try {
           // value() is read inside the try so that a failed check lands in the catch below. An
           // empty optional means there is nothing newer to offer.
           if (const std::optional<updates::AppcastItem>& release = outcome.value()) {
             showAvailable(*release);
           } else {
             showMessage(QStringLiteral("upToDate"), QStringLiteral("You're up to date!"),
                         QStringLiteral("Corvane %1 is the newest version available.").arg(text(current)), false);
           }
         } catch (...) {
           showMessage(QStringLiteral("updateError"), QStringLiteral("Could not check for updates."),
                       errorMessage(std::current_exception()), true);
         }
       }});
}

// The Download handler keeps its own copy of the release, since the reference belongs to the
// check's result and the user may click much later.
void FeedUpdater::showAvailable(const updates::AppcastItem& release) {
  auto* dialog = new QDialog;
  dialog->setObjectName(QStringLiteral("updateAvailable"));
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(QStringLiteral("A new version of Corvane is available!"), dialog);
  heading->setTextFormat(Qt::PlainText);
  setTextStyle(*heading, TextStyle::headline, QFont::DemiBold);
  layout->addWidget(heading);
  auto* info = new QLabel(QStringLiteral("Corvane %1 is now available; you have %2. Would you like to download it now?")
                              .arg(text(release.version), text(options_.settings.currentVersion)),
                          dialog);
  // The version comes from the feed; without this the label would guess whether its text is
  // markup.
  info->setTextFormat(Qt::PlainText);
  info->setWordWrap(true);
  layout->addWidget(info);
  if (!release.notes.empty()) {
    auto* notesTitle = new QLabel(QStringLiteral("Release Notes:"), dialog);
    setTextStyle(*notesTitle, TextStyle::callout, QFont::DemiBold);
    layout->addWidget(notesTitle);
    // Notes come from the feed: their markup taken out and shown as plain text, never rendered.
    auto* notes = new QPlainTextEdit(dialog);
    notes->setObjectName(QStringLiteral("releaseNotes"));
    notes->setReadOnly(true);
    notes->setPlainText(releaseNotesText(text(release.notes)));
    notes->setAccessibleName(QStringLiteral("Release notes"));
    layout->addWidget(notes, 1);
  }
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* download = buttons->addButton(QStringLiteral("Download"), QDialogButtonBox::AcceptRole);
  download->setObjectName(QStringLiteral("download"));
  download->setDefault(true);
  download->setToolTip(QStringLiteral("Download the new version and verify its signature"));
  QPushButton* later = buttons->addButton(QStringLiteral("Not Now"), QDialogButtonBox::RejectRole);
  later->setObjectName(QStringLiteral("notNow"));
  later->setToolTip(QStringLiteral("Keep this version for now"));
  layout->addWidget(buttons);
  // Download goes on to the next dialog of the session; Not Now (and Escape) ends it.
  connect(download, &QPushButton::clicked, this, [this, release] { startDownload(release); });
  // Only rejected is connected. Accepting leaves the dialog open until startDownload() replaces
  // it; rejecting emits finished, which show() has tied to endSession().
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  dialog->resize(480, 360);
  show(dialog);
}

void FeedUpdater::startDownload(const updates::AppcastItem& release) {
  // A range of 0 to 0 shows a busy indicator, as no progress is reported.
  auto* progress = new QProgressDialog(QStringLiteral("Downloading Corvane %1…").arg(text(release.version)),
                                       QStringLiteral("Cancel"), 0, 0);
  progress->setObjectName(QStringLiteral("updateProgress"));
  progress->setMinimumDuration(0);
  // The dialog must stay until show() or endSession() takes it away, not close or reset itself.
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  // Cancel (the button, Escape or closing the window) stops the download and ends the session.
  connect(progress, &QProgressDialog::canceled, this, [this, progress] {
    // Closing can emit both canceled and finished; whichever comes second finds dialog_ changed
    // and does nothing.
    if (dialog_ == progress) endSession();
  });
  show(progress);
  stop_ = std::stop_source();
  // The number is not raised: the download belongs to the session of the check that found it.
  const int session = session_;
  runInBackground<std::filesystem::path>(
      stop_.get_token(),
      [settings = options_.settings, transports = options_.transports, release](std::stop_token stop) {
        return updates::SoftwareUpdate::download(settings, release, transports, stop);
      },
      {this, [this, session, release](const Outcome<std::filesystem::path>& outcome) {
         if (session != session_) return;
         try {
           showDownloaded(release, outcome.value());
         } catch (...) {
           showMessage(QStringLiteral("updateError"), QStringLiteral("The update could not be downloaded."),
                       errorMessage(std::current_exception()), true);
         }
       }});
}

void FeedUpdater::showDownloaded(const updates::AppcastItem& release, const std::filesystem::path& path) {
  const QString folder = QString::fromStdString(path.parent_path().string());
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kTitle),
                              QStringLiteral("Corvane %1 has been downloaded and verified.").arg(text(release.version)));
  box->setObjectName(QStringLiteral("updateDownloaded"));
  box->setTextFormat(Qt::PlainText);
  // The file's name comes from the feed: escaped, never read as markup.
  box->setInformativeText(Qt::convertFromPlainText(
      QStringLiteral("The file %1 is in %2. Install it the way you installed Corvane; "
                     "the installed program has not been changed.")
          .arg(QString::fromStdString(path.filename().string()), QDir::toNativeSeparators(folder)),
      Qt::WhiteSpaceNormal));
  QPushButton* reveal = box->addButton(QStringLiteral("Show in Folder"), QMessageBox::ActionRole);
  reveal->setObjectName(QStringLiteral("showInFolder"));
  box->addButton(QMessageBox::Close);
  // Enter then just dismisses the box.
  box->setDefaultButton(QMessageBox::Close);
  connect(reveal, &QPushButton::clicked, this,
          [this, folder] { options_.opener->open(QUrl::fromLocalFile(folder)); });
  show(box);
}

// `title` is the box's main line, while show() sets the window title. `name` becomes the object
// name that tells the outcomes apart.
void FeedUpdater::showMessage(const QString& name, const QString& title, const QString& detail, bool warning) {
  auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, QString::fromLatin1(kTitle), title);
  box->setObjectName(name);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(Qt::convertFromPlainText(detail, Qt::WhiteSpaceNormal));  // errors quote outside text
  box->addButton(QMessageBox::Ok);
  show(box);
}

}  // namespace cvn::app
