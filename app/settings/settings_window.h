#pragma once
// SettingsWindow: the application's one Settings window: a tab per settings pane (Accounts,
// Translation, Command Line, Privacy), each built from the ScreenRegistry when the window is made
// and built afresh when it is shown again after being closed or when the font changes while it is
// open (the panes size their text, symbols and fixed fonts from the font they were built with), in
// one window size for every pane: 620 x 460 at the standard text size, larger in proportion to
// larger text (a larger font or font DPI), within the screen. Escape and Ctrl+W close it. GUI
// thread only.

#include <QFont>
#include <QSize>
#include <QWidget>

class QTabWidget;

namespace cvn::app {

class AppModel;
class ScreenRegistry;

class SettingsWindow final : public QWidget {
  Q_OBJECT
 public:
  // The window's size at the standard text of 10 points at 96 DPI.
  static constexpr QSize standardSize{620, 460};

  SettingsWindow(const ScreenRegistry& registry, AppModel& model, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  // Shows the window (as it was: no pane is chosen) and brings it to the front.
  void present();

 protected:
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildPanes();
  void fitToText();

  const ScreenRegistry& registry_;
  AppModel& model_;
  QTabWidget* tabs_ = nullptr;
  bool stale_ = false;  // closed, or the font changed, since its panes were built
  QFont panesFont_;      // the window's font when its panes were built
};

}  // namespace cvn::app
