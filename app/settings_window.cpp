/*
 * Makes the tabs once, in the constructor, in the order of allSettingsPanes; present() can then be
 * called repeatedly on the same window.
 */
#include "app/settings_window.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "app/screen_registry.h"
#include "app/symbols.h"

namespace cvn::app {

SettingsWindow::SettingsWindow(const ScreenRegistry& registry, AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  for (SettingsPane pane : allSettingsPanes) {
    tabs_->addTab(registry.makeSettingsPane(pane, model, tabs_), Symbols::icon(symbolName(pane)), title(pane));
  }
  layout->addWidget(tabs_);
  setFixedSize(620, 460);
}

void SettingsWindow::present() {
  // show() changes nothing for a window already open behind others, so raising and activating must
  // follow.
  show();
  raise();
  activateWindow();
}

}  // namespace cvn::app
