#include "app/settings/settings_window.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHideEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/shell/screen_registry.h"
#include "app/shell/window_geometry.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

SettingsWindow::SettingsWindow(const ScreenRegistry& registry, AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), registry_(registry), model_(model) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  layout->addWidget(tabs_);
  buildPanes();
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
  fitToText();
}

void SettingsWindow::fitToText() {
  // 620 x 460 at the standard text and larger in proportion to larger text, so the panes keep
  // their room; within the screen's area, its frame included.
  const double scale = std::max(1.0, textScale(font()));
  QSize size(static_cast<int>(std::lround(standardSize.width() * scale)),
             static_cast<int>(std::lround(standardSize.height() * scale)));
  if (const QScreen* shown = screen()) {
    size = size.boundedTo(shown->availableGeometry().size().shrunkBy(windowFrame(*this)));
  }
  setFixedSize(size);
}

void SettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  fitToText();
  // Panes built for another font keep its text sizes: build them afresh once the change has
  // reached every widget, or when the window is shown again.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (font() == panesFont_) return;
        if (isVisible()) {
          buildPanes();
        } else {
          stale_ = true;
        }
      },
      Qt::QueuedConnection);
}

void SettingsWindow::buildPanes() {
  const int current = tabs_->currentIndex();
  while (tabs_->count() > 0) {
    QWidget* pane = tabs_->widget(0);
    tabs_->removeTab(0);
    delete pane;
  }
  for (SettingsPane pane : allSettingsPanes) {
    tabs_->addTab(registry_.makeSettingsPane(pane, model_, tabs_), Symbols::icon(symbolName(pane)), title(pane));
  }
  if (current >= 0) tabs_->setCurrentIndex(current);
  stale_ = false;
  panesFont_ = font();
}

void SettingsWindow::present() {
  // Reopened: every pane starts afresh from what is stored now (the cvn tool may have changed
  // it), without the messages of the last visit, and in the font of now.
  if (stale_ && !isVisible()) buildPanes();
  show();
  raise();
  activateWindow();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) stale_ = true;  // closed, not minimised
  QWidget::hideEvent(event);
}

}  // namespace cvn::app
