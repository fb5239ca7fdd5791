#include "app/semantic_colors.h"

#include <QPainter>

namespace cvn::app {

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor semanticColor(SemanticColor color, const QPalette& palette) {
  // Darker shades on light backgrounds and lighter ones on dark, each with a contrast of at
  // least 4.5:1 against white or near-black respectively.
  const bool dark = isDarkPalette(palette);
  switch (color) {
    case SemanticColor::green:
      return dark ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1b, 0x7f, 0x37);
    case SemanticColor::orange:
      return dark ? QColor(0xff, 0xb3, 0x40) : QColor(0xb3, 0x5c, 0x00);
    case SemanticColor::red:
      return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc5, 0x22, 0x1f);
  }
  return palette.color(QPalette::WindowText);
}

QColor secondaryTextColor(const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor background = palette.color(QPalette::Window);
  const auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
  return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                mix(text.blue(), background.blue()));
}

QPalette withTextColor(QPalette palette, const QColor& color) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
  }
  return palette;
}

QPixmap tintedPixmap(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio) {
  const int pixels = qRound(size * devicePixelRatio);
  QPixmap tinted(pixels, pixels);
  tinted.fill(Qt::transparent);
  if (!icon.isNull()) {
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(pixels, pixels)).scaled(pixels, pixels, Qt::KeepAspectRatio,
                                                                        Qt::SmoothTransformation));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
  }
  tinted.setDevicePixelRatio(devicePixelRatio);
  return tinted;
}

}  // namespace cvn::app
