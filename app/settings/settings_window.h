#pragma once
// SettingsWindow: the application's one Settings window: a tab per settings pane (Accounts,
// Translation, Command Line, Privacy), each built from the ScreenRegistry when the window is made
// and built afresh when it is shown again after being closed, in a window of 620 x 460. Escape
// and Ctrl+W close it. GUI thread only.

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

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void buildPanes();

  const ScreenRegistry& registry_;
  AppModel& model_;
  QTabWidget* tabs_ = nullptr;
  bool stale_ = false;  // closed since its panes were built
};

}  // namespace cvn::app
