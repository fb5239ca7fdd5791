#include "app/widgets/semantic_colors.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QWidget>

namespace cvn::app {
namespace {

// Keeps a widget's text in its semantic colour for the palette around it: when the palette or the
// parent changes (a dark palette set on the window), the colour is picked again.
class TextColorKeeper final : public QObject {
 public:
  static constexpr char name[] = "cvnTextColorKeeper";
  static constexpr char onHighlight[] = "cvnOnHighlight";  // the widget's property: drawn on a selection

  TextColorKeeper(QWidget& widget, SemanticColor role) : QObject(&widget), role_(role) {
    setObjectName(QLatin1String(name));
    widget.installEventFilter(this);
  }

  void setRole(SemanticColor role) { role_ = role; }

  void apply(QWidget& widget) const {
    const QWidget* parent = widget.parentWidget();
    const QPalette around = parent != nullptr ? parent->palette() : QApplication::palette(&widget);
    const QColor color = widget.property(onHighlight).toBool() ? around.color(QPalette::HighlightedText)
                                                                : semanticColor(role_, around);
    QPalette palette = widget.palette();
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

// Relative luminance as the web accessibility guidelines define it.
double luminance(const QColor& color) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                          static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                          static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

// `color` as drawn on `background` (its alpha composed), moved toward `strong` in tenths until it
// reads at a contrast of 4.5:1 at least: a theme's dim placeholder grey stays secondary text
// without fading into a dark window.
QColor readableOn(QColor color, const QColor& strong, const QColor& background) {
  color = mix(background, color, color.alphaF());
  for (int tenth = 0; tenth <= 10; ++tenth) {
    const QColor candidate = mix(color, strong, tenth / 10.0);
    if (contrastRatio(candidate, background) >= 4.5) return candidate;
  }
  return strong;
}

}  // namespace

QColor semanticColor(SemanticColor role, const QPalette& palette) {
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  switch (role) {
    case SemanticColor::primary:
      return palette.color(QPalette::WindowText);
    case SemanticColor::secondary:
      return readableOn(palette.color(QPalette::PlaceholderText), palette.color(QPalette::WindowText),
                        palette.color(QPalette::Window));
    case SemanticColor::red:
      return dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x1c);
    case SemanticColor::orange:
      return dark ? QColor(0xff, 0xb3, 0x40) : QColor(0xb3, 0x54, 0x00);
    case SemanticColor::green:
      return dark ? QColor(0x6c, 0xd4, 0x7a) : QColor(0x1e, 0x7b, 0x34);
  }
  return palette.color(QPalette::WindowText);
}

namespace {

TextColorKeeper* keeperOf(QWidget& widget) {
  return static_cast<TextColorKeeper*>(
      widget.findChild<QObject*>(QLatin1String(TextColorKeeper::name), Qt::FindDirectChildrenOnly));
}

// Recolours the text lines of the row widgets under `parent` (and its children's) for the selection.
void colorRows(const QAbstractItemView& view, const QModelIndex& parent) {
  const QAbstractItemModel* model = view.model();
  const QItemSelectionModel* selection = view.selectionModel();
  for (int row = 0; row < model->rowCount(parent); ++row) {
    for (int column = 0; column < model->columnCount(parent); ++column) {
      const QModelIndex index = model->index(row, column, parent);
      QWidget* cell = view.indexWidget(index);
      if (cell == nullptr) continue;
      const bool selected = selection->isSelected(index);
      for (QLabel* label : cell->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) continue;  // marks and symbols keep their own colours
        setOnHighlight(*label, selected);
      }
    }
    const QModelIndex first = model->index(row, 0, parent);
    if (model->hasChildren(first)) colorRows(view, first);
  }
}

void colorRows(const QAbstractItemView& view) {
  if (view.model() != nullptr && view.selectionModel() != nullptr) colorRows(view, QModelIndex());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void setOnHighlight(QWidget& widget, bool on) {
  if (widget.property(TextColorKeeper::onHighlight).toBool() == on && keeperOf(widget) != nullptr) return;
  widget.setProperty(TextColorKeeper::onHighlight, on);
  if (TextColorKeeper* keeper = keeperOf(widget)) {
    keeper->apply(widget);
  } else {
    setTextColor(widget, SemanticColor::primary);
  }
}

void followSelection(QAbstractItemView& view) {
  // The selection model, not the view: a view that re-selects a row under a QSignalBlocker (to
  // keep its own handlers quiet) still changes the selection model's selection. Each label's own
  // keeper picks its colour again when the palette changes.
  static constexpr char followed[] = "cvnFollowedSelection";
  QItemSelectionModel* selection = view.selectionModel();
  if (selection != nullptr && view.property(followed).value<QObject*>() != selection) {
    view.setProperty(followed, QVariant::fromValue<QObject*>(selection));
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, &view, [&view] { colorRows(view); });
  }
  colorRows(view);
}

void setTextColor(QWidget& widget, SemanticColor role) {
  TextColorKeeper* keeper = keeperOf(widget);
  if (keeper == nullptr) {
    keeper = new TextColorKeeper(widget, role);
  } else {
    keeper->setRole(role);
  }
  keeper->apply(widget);
}

}  // namespace cvn::app
