#pragma once
// SettingsWindow: the application's one Settings window: a tab per settings pane (Accounts,
// Translation, Command Line, Privacy), each built from the ScreenRegistry when the window is made,
// in a window of 620 x 460. GUI thread only.

#include <QWidget>

class QTabWidget;

namespace cvn::app {

class AppModel;
class ScreenRegistry;

class SettingsWindow final : public QWidget {
  Q_OBJECT
 public:
  SettingsWindow(const ScreenRegistry& registry, AppModel& model, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  // Shows the window (as it was: no pane is chosen) and brings it to the front.
  void present();

 private:
  QTabWidget* tabs_ = nullptr;
};

}  // namespace cvn::app
