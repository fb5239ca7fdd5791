#pragma once
// MainWindow: one main window of the application: the root view as its content (at least 900 x
// 560) and its menus: File (New Window, Settings…, Close Window Ctrl+W, Quit Ctrl+Q, each with the
// platform theme's keys besides), View (Reload Apps,
// Ctrl+Shift+R, enabled while an account is selected) and Help (About Corvane, then Check for
// Updates…, disabled until the updater's first word and then enabled exactly while it can check).
// Its title names the app shown. GUI thread only.

#include <functional>

#include <QKeySequence>
#include <QList>
#include <QMainWindow>

#include "app/shell/app_section.h"
#include "app/shell/window_services.h"

class QAction;

namespace cvn::app {

class RootView;
class Updater;

// `own` first, then the platform theme's keys of the same command (`theme`) without repeating it: a
// theme's key scheme may lack the key (qt6ct's have no Quit) or list another one first (Ctrl+F4).
QList<QKeySequence> shortcutsWith(const QKeySequence& own, const QList<QKeySequence>& theme);

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  struct Commands {
    std::function<void()> newWindow;
    std::function<void(AppSection)> sectionChosen;  // keeps the window's section
  };

  MainWindow(const WindowServices& services, AppSection section, Updater& updater, Commands commands,
             QWidget* parent = nullptr);

  RootView* root() const { return root_; }
  QAction* reloadAppsAction() const { return reloadApps_; }
  QAction* aboutAction() const { return about_; }
  QAction* checkForUpdatesAction() const { return checkForUpdates_; }
  QAction* newWindowAction() const { return newWindow_; }
  QAction* settingsAction() const { return settings_; }

 private:
  void buildMenus(Updater& updater);
  void refreshReloadApps();
  void showAbout();

  WindowServices services_;
  Commands commands_;
  RootView* root_ = nullptr;
  QAction* newWindow_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* reloadApps_ = nullptr;
  QAction* about_ = nullptr;
  QAction* checkForUpdates_ = nullptr;
};

}  // namespace cvn::app
