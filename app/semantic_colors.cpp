/*
 * Picks a text colour by its role and the lightness of the surrounding background, and keeps it on
 * a widget as that background changes. setTextColor gives the widget one keeper object, which
 * applies the colour and then watches the widget's events to apply it again.
 */
#include "app/semantic_colors.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace cvn::app {
namespace {

// Keeps a widget's text in its semantic colour for the palette around it: when the palette or the
// parent changes (a dark palette set on the window), the colour is picked again.
class TextColorKeeper final : public QObject {
 public:
  // setTextColor finds the keeper by this name and casts it unchecked, so no other direct child of
  // the widget may bear it.
  static constexpr char name[] = "cvnTextColorKeeper";

  TextColorKeeper(QWidget& widget, SemanticColor role) : QObject(&widget), role_(role) {
    setObjectName(QLatin1String(name));
    widget.installEventFilter(this);
  }

  void setRole(SemanticColor role) { role_ = role; }

  void apply(QWidget& widget) const {
    // Reads the parent's palette because the widget's own text roles already hold the colour set
    // here earlier.
    const QWidget* parent = widget.parentWidget();
    const QColor color = semanticColor(role_, parent != nullptr ? parent->palette() : QApplication::palette(&widget));
    QPalette palette = widget.palette();
    // setPalette sends another PaletteChange, which returns here through eventFilter; this test
    // ends the loop once the colour is in place.
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color) return;
    for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Active, text, color);
      palette.setColor(QPalette::Inactive, text, color);
    }
    widget.setPalette(palette);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
      apply(*static_cast<QWidget*>(watched));
    }
    return false;
  }

 private:
  SemanticColor role_;
};

}  // namespace

QColor semanticColor(SemanticColor role, const QPalette& palette) {
  // A window of (30, 30, 32) has lightness 31 and counts as dark; white has 255.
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
  // Direct children only: a deeper search could find the keeper of a widget nested in this one and
  // change its role instead.
  auto* keeper = static_cast<TextColorKeeper*>(
      widget.findChild<QObject*>(QLatin1String(TextColorKeeper::name), Qt::FindDirectChildrenOnly));
  if (keeper == nullptr) {
    keeper = new TextColorKeeper(widget, role);
  } else {
    keeper->setRole(role);
  }
  keeper->apply(widget);
}

}  // namespace cvn::app
