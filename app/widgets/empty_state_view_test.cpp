// The empty-state picture is drawn in the text colour of the palette in force, also after the
// palette changes (a desktop switched to dark while the program runs).
#include "app/widgets/empty_state_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>

namespace cvn::app {
namespace {

// The colour of the picture's most opaque pixel.
QColor inkOf(const EmptyStateView& view) {
  for (const QLabel* label : view.findChildren<QLabel*>()) {
    if (label->pixmap().isNull()) continue;
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > qAlpha(ink)) ink = image.pixel(x, y);
      }
    }
    return QColor(qRed(ink), qGreen(ink), qBlue(ink));
  }
  return QColor();
}

TEST(EmptyStateView, ItsDrawnPictureFollowsThePalette) {
  if (!QIcon::fromTheme("applications-internet").isNull()) GTEST_SKIP() << "the desktop's icon theme draws it";
  const QPalette before = QApplication::palette();
  QPalette light = before;
  light.setColor(QPalette::WindowText, Qt::black);
  QApplication::setPalette(light);
  EmptyStateView view(QStringLiteral("Price for each market's buying power"), "globe.americas");
  view.show();
  EXPECT_EQ(inkOf(view), QColor(Qt::black));

  QPalette dark = before;
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  QApplication::processEvents();
  EXPECT_EQ(inkOf(view), QColor(Qt::white));
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace cvn::app
