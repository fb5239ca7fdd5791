/*
 * Wraps a RootView in a top-level window and gives it menus and a title. Menu choices go to
 * whoever owns the matter: reloads to the shared catalogue, update checks to the updater, and new
 * windows and Settings to callbacks supplied from outside. The title follows the root view's
 * signal and falls back to the application's name. Enabled states are read once while the menus
 * are built and then follow change signals.
 */
#include "app/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextDocument>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/shell/main_view.h"
#include "app/shell/root_view.h"
#include "app/settings/updater.h"
#include "core/reports/error_reporter.h"

namespace cvn::app {

namespace {

constexpr char kAppTitle[] = "Corvane";

}  // namespace

// Puts the window's own key first, then the platform's bindings without repeats. Ctrl+W with a
// platform list of Ctrl+F4 and Ctrl+W gives Ctrl+W, Ctrl+F4. The first key is the one the menu
// displays, and the own key still works where the platform binds none.
QList<QKeySequence> shortcutsWith(const QKeySequence& own, const QList<QKeySequence>& theme) {
  QList<QKeySequence> keys{own};
  for (const QKeySequence& key : theme) {
    if (!keys.contains(key)) keys.push_back(key);
  }
  return keys;
}

MainWindow::MainWindow(const WindowServices& services, AppSection section, Updater& updater, Commands commands,
                       QWidget* parent)
    : QMainWindow(parent), services_(services), commands_(std::move(commands)) {
  setObjectName(QStringLiteral("mainWindow"));
  // The window deletes itself when closed, so code that keeps a pointer to it needs one that
  // notices, such as a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kAppTitle));
  root_ = new RootView(services_, section, this);
  setCentralWidget(root_);
  connect(root_, &RootView::titleChanged, this, [this](const QString& title) {
    setWindowTitle(title.isEmpty() ? QString::fromLatin1(kAppTitle) : title);
  });
  connect(root_, &RootView::sectionChanged, this, [this](AppSection chosen) {
    // The callbacks are optional; calling an empty std::function would throw, hence the test
    // before each call.
    if (commands_.sectionChosen) commands_.sectionChosen(chosen);
  });
  buildMenus(updater);
  // The root view may have named an app before the connection above.
  if (MainView* view = root_->mainView(); view != nullptr && !view->title().isEmpty()) setWindowTitle(view->title());
}

void MainWindow::buildMenus(Updater& updater) {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  newWindow_ = file->addAction(QStringLiteral("New Window"));
  newWindow_->setObjectName(QStringLiteral("newWindow"));
  newWindow_->setShortcut(QKeySequence::New);
  connect(newWindow_, &QAction::triggered, this, [this] {
    if (commands_.newWindow) commands_.newWindow();
  });
  settings_ = file->addAction(QStringLiteral("Settings…"));
  settings_->setObjectName(QStringLiteral("openSettings"));
  settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Menu roles take effect on macOS, where Qt moves entries such as Settings, Quit and About into
  // the application menu.
  settings_->setMenuRole(QAction::PreferencesRole);
  connect(settings_, &QAction::triggered, this, [this] {
    if (services_.openSettings) services_.openSettings();
  });
  file->addSeparator();
  QAction* close = file->addAction(QStringLiteral("Close Window"));
  close->setObjectName(QStringLiteral("closeWindow"));
  close->setShortcuts(shortcutsWith(QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence::keyBindings(QKeySequence::Close)));
  connect(close, &QAction::triggered, this, &QWidget::close);
  QAction* quit = file->addAction(QStringLiteral("Quit"));
  quit->setObjectName(QStringLiteral("quit"));
  quit->setShortcuts(shortcutsWith(QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence::keyBindings(QKeySequence::Quit)));
  quit->setMenuRole(QAction::QuitRole);
  // Closes the windows instead of calling quit(), so each visible one gets a close event. Event
  // filters that save a window's placement on closing depend on that.
  connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  reloadApps_ = view->addAction(QStringLiteral("Reload Apps"));
  reloadApps_->setObjectName(QStringLiteral("reloadApps"));
  reloadApps_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  // Not kept: each choice runs its own forced load to its end.
  connect(reloadApps_, &QAction::triggered, this, [this] { services_.model.catalogue().loadApps(true); });
  // The accounts list is watched too, because the selected account can appear or vanish while the
  // selected key stays the same.
  connect(&services_.model.accounts(), &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    if (field == AccountsModel::Field::accounts || field == AccountsModel::Field::selectedKeyID) refreshReloadApps();
  });
  refreshReloadApps();

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  about_ = help->addAction(QStringLiteral("About Corvane"));
  about_->setObjectName(QStringLiteral("about"));
  about_->setMenuRole(QAction::AboutRole);
  connect(about_, &QAction::triggered, this, &MainWindow::showAbout);
  checkForUpdates_ = help->addAction(QStringLiteral("Check for Updates…"));
  checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
  checkForUpdates_->setEnabled(false);
  connect(checkForUpdates_, &QAction::triggered, &updater, &Updater::checkForUpdates);
  // The action is the receiver, so this connection ends with the window while the updater carries
  // on for other windows.
  connect(&updater, &Updater::canCheckForUpdatesChanged, checkForUpdates_, &QAction::setEnabled);
  checkForUpdates_->setEnabled(updater.canCheckForUpdates());  // the first delivery: the current value
}

void MainWindow::showAbout() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Corvane"), QString::fromLatin1(kAppTitle),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("aboutBox"));
  // Each call makes a new box that deletes itself on closing. open() makes it modal to this window
  // and returns immediately, so nothing here may rely on the box having been closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->setIconPixmap(windowIcon().pixmap(64, 64));
  box->setInformativeText(
      Qt::convertFromPlainText(QStringLiteral("Version %1").arg(QString::fromStdString(reports::ErrorReporter::appVersion()))));
  box->open();
}

// With no selected account there is nothing to load apps for, so the entry and its shortcut are
// disabled.
void MainWindow::refreshReloadApps() { reloadApps_->setEnabled(services_.model.accounts().selectedAccount().has_value()); }

}  // namespace cvn::app
