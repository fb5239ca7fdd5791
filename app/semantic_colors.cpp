#include "app/semantic_colors.h"

#include <QWidget>

namespace cvn::app {

QColor semanticColor(SemanticColor role, const QPalette& palette) {
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  switch (role) {
    case SemanticColor::primary:
      return palette.color(QPalette::WindowText);
    case SemanticColor::secondary:
      return palette.color(QPalette::PlaceholderText);
    case SemanticColor::red:
      return dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x1c);
    case SemanticColor::orange:
      return dark ? QColor(0xff, 0xb3, 0x40) : QColor(0xb3, 0x54, 0x00);
    case SemanticColor::green:
      return dark ? QColor(0x6c, 0xd4, 0x7a) : QColor(0x1e, 0x7b, 0x34);
  }
  return palette.color(QPalette::WindowText);
}

void setTextColor(QWidget& widget, SemanticColor role) {
  QPalette palette = widget.palette();
  const QColor color = semanticColor(role, palette);
  for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, text, color);
    palette.setColor(QPalette::Inactive, text, color);
  }
  widget.setPalette(palette);
}

}  // namespace cvn::app
