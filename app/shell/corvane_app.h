#pragma once
// CorvaneApp: the desktop application: the one AppModel (made the first time a window needs it),
// the updater, the screens' registry, the sidebar's kept choices, the icon cache, the main
// windows (File > New Window opens another; all share the model; the first opens where the user
// last left one, see WindowGeometry) and the one Settings window. GUI thread only; lives as long
// as the application. Destroying it closes the windows, then stops the background work under way
// (endBackgroundWork) and waits for it before the model goes.

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/widgets/app_icon_view.h"
#include "app/shell/app_section.h"
#include "app/shell/screen_registry.h"
#include "app/settings/updater.h"
#include "app/settings/updates.h"
#include "app/shell/window_geometry.h"
#include "app/shell/window_services.h"
#include "core/platform/preferences.h"

namespace cvn::app {

class AppModel;
class MainWindow;
class SettingsWindow;
class SidebarSettings;

class CorvaneApp final : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // Builds the model; called once, when the first window is made.
    std::function<std::unique_ptr<AppModel>()> makeModel;
    platform::Preferences preferences;  // the sidebar's choices, the windows' section and placement
    std::unique_ptr<Updater> updater;   // the build's updater (see Updates) unless given
    std::unique_ptr<AppIconLoader> icons;  // over the URL-loading transport unless given
    WindowGeometry::Screens screens = {};  // the screens windows open on; the application's unless given
  };

  CorvaneApp(ScreenRegistry registry, Options options, QObject* parent = nullptr);
  ~CorvaneApp() override;

  // The model, made on first use.
  AppModel& model();
  // A new main window, shown: with the size and state of the main window open at the time, or,
  // when none is, where the user last left one.
  MainWindow* newWindow();
  // The one Settings window, made on first use, shown and raised.
  void openSettings();

  const std::vector<QPointer<MainWindow>>& windows() const { return windows_; }
  SettingsWindow* settingsWindow() const { return settings_.get(); }
  Updater& updater() const { return updates_->updater(); }

 protected:
  // Keeps the placement of a main window that closes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowServices services();
  // The main window open now that a new one takes after: the active one, else the newest shown.
  MainWindow* openWindow() const;

  ScreenRegistry registry_;
  Options options_;
  std::unique_ptr<Updates> updates_;  // made at start, kept until the application goes
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<SidebarSettings> sidebarSettings_;
  WindowGeometry geometry_;
  ActiveMainViews activeViews_;
  std::unique_ptr<SettingsWindow> settings_;
  std::vector<QPointer<MainWindow>> windows_;
};

}  // namespace cvn::app
