/*
 * Renders a widget twice, first in the application's current palette and then in a fixed dark one,
 * and writes each rendering as a PNG. The dark palette is set on the whole application, so other
 * live widgets change with it until the previous palette is put back. The widget is still shown
 * when saveScreenshot returns.
 */
#include "app/testing/screenshot.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace cvn::app::testing {

namespace {

QPalette darkPalette() {
  QPalette palette;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabled(130, 130, 130);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, disabled);
  palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // setColor without a group writes all colour groups, so these disabled overrides must follow the
  // general text colours above or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  // The bevel and accent roles, as a desktop's dark theme sets them too (bevels derived from the
  // button colour the way QPalette derives them); left at their light defaults, links and chips
  // would show light-theme colours that no real dark theme shows.
  palette.setColor(QPalette::Light, window.lighter(150));
  // The factors are percentages applied to the colour's HSV value, here 48: lighter(125) gives
  // about 60 and lighter(150) about 72, while darker(150) gives about 32 and darker(200) about 24.
  palette.setColor(QPalette::Midlight, window.lighter(125));
  palette.setColor(QPalette::Mid, window.darker(150));
  palette.setColor(QPalette::Dark, window.darker(200));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Link, QColor(61, 174, 233));
  palette.setColor(QPalette::LinkVisited, QColor(155, 89, 182));
  return palette;
}

std::filesystem::path save(QWidget& widget, const std::filesystem::path& path) {
  // Lets a pending layout or palette change reach the widget before it is grabbed.
  QApplication::processEvents();
  widget.grab().save(QString::fromStdString(path.string()));
  return path;
}

}  // namespace

std::filesystem::path saveScreenshot(QWidget& widget, const QString& name) {
  const std::filesystem::path folder = CVN_SCREENSHOT_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  widget.show();
  const std::filesystem::path light = save(widget, folder / (name.toStdString() + ".png"));

  // Kept so that the dark palette does not leak into the tests that run afterwards.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(darkPalette());
  save(widget, folder / (name.toStdString() + "-dark.png"));
  QApplication::setPalette(before);
  QApplication::processEvents();
  return light;
}

}  // namespace cvn::app::testing
