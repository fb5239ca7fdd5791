#pragma once
// The semantic colours of the desktop program (an error in red, a warning in orange, a gain in
// green, secondary text), each picked to stay readable on the palette's window background, light
// or dark. No other colour is written into the program. GUI thread only.

#include <QColor>
#include <QPalette>

class QAbstractItemView;
class QWidget;

namespace cvn::app {

enum class SemanticColor { primary, secondary, red, orange, green };

// The colour of `role` for text drawn on `palette`'s window background.
QColor semanticColor(SemanticColor role, const QPalette& palette);

// Draws `widget`'s text (a label's, a button's) in `role`'s colour for the palette around it (its
// parent's, else the application's), and picks the colour again whenever that palette changes.
// The contrast ratio of two colours (1 to 21) by their relative luminance, as the web accessibility
// guidelines define both.
double contrastRatio(const QColor& a, const QColor& b);

void setTextColor(QWidget& widget, SemanticColor role);

// Draws `widget`'s text in the selection's highlighted-text colour while `on`, and otherwise in its
// own colour (setTextColor's, else the primary one).
void setOnHighlight(QWidget& widget, bool on);

// The text lines (labels) of the row widgets of `view` (its index widgets: a QListWidget's or a
// QTreeWidget's item widgets) follow its selection from now on: the highlighted text colour on a
// selected row, their own colours elsewhere. The view's selection model is followed, so a
// selection changed while the view's own signals are blocked is followed too. Call once the rows
// are in, and again after rows were added; the view is followed once however often it is called.
void followSelection(QAbstractItemView& view);

}  // namespace cvn::app
