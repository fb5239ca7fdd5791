#pragma once
// The few colours with a meaning (green for fine, orange for attention, red for a failure) and the
// secondary text colour, taken from the widget's palette so that they stay readable on a light and
// on a dark background. The one place where the desktop program names a colour; everything else
// comes from the style's palette. Pure functions; safe on any thread.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

namespace cvn::app {

enum class SemanticColor { green, orange, red };

// True when the palette's window background is dark.
bool isDarkPalette(const QPalette& palette);

// `color` in a shade readable on the palette's window and base backgrounds.
QColor semanticColor(SemanticColor color, const QPalette& palette);

// The colour of secondary text (hints, counters, "nothing chosen" texts): the window text blended
// two fifths of the way towards the background.
QColor secondaryTextColor(const QPalette& palette);

// A copy of `palette` whose window text and text roles are `color`: set on a label, its text (and
// what it draws in that role) takes the colour.
QPalette withTextColor(QPalette palette, const QColor& color);

// `icon` drawn `size` device-independent pixels square in the one colour `color` (a symbol takes the
// colour of the text beside it). A null icon gives a transparent pixmap of that size.
QPixmap tintedPixmap(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio);

}  // namespace cvn::app
