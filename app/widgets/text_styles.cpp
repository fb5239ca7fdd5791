/*
 * Derives each text style from a base font by changing its size or weight, and compares a font's
 * drawn size with the standard body text.
 */
#include "app/widgets/text_styles.h"

#include <QFontMetricsF>
#include <QWidget>

namespace cvn::app {

QFont styledFont(TextStyle style, const QFont& base) {
  QFont font = base;
  // A font sized in pixels reports a point size of -1, so 10 points stand in.
  const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
  switch (style) {
    case TextStyle::title:
      font.setPointSizeF(size * 1.6);
      font.setWeight(QFont::Bold);
      break;
    case TextStyle::title2:
      font.setPointSizeF(size * 1.35);
      break;
    case TextStyle::headline:
      font.setWeight(QFont::DemiBold);
      break;
    case TextStyle::body:
      break;
    case TextStyle::callout:
      font.setPointSizeF(size * 0.93);
      break;
    case TextStyle::caption:
      font.setPointSizeF(size * 0.85);
      break;
  }
  return font;
}

void setTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight) {
  // Scaling starts from the current font, so calls add up: 10 points set twice to title become 16,
  // then 25.6.
  QFont font = styledFont(style, widget.font());
  // Normal means no override, which leaves a title bold.
  if (weight != QFont::Normal) font.setWeight(weight);
  widget.setFont(font);
}

double textScale(const QFont& font) {
  // This is 13.33 pixels; 12 points at 96 DPI draw 16 and give 1.2.
  constexpr double standardPixels = 10.0 * 96 / 72;
  const double pixels =
      font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * QFontMetricsF(font).fontDpi() / 72;
  return pixels > 0 ? pixels / standardPixels : 1;
}

}  // namespace cvn::app
