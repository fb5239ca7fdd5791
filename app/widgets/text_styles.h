#pragma once
// The text styles the screens draw with, as fonts derived from the system font: a title, a
// headline, callout and caption text. One place, so every screen scales alike with the user's
// font. GUI thread only.

#include <QFont>

class QWidget;

namespace cvn::app {

enum class TextStyle { title, title2, headline, body, callout, caption };

// `base` (the widget's or the application's font) in `style`.
QFont styledFont(TextStyle style, const QFont& base);

// Sets `widget`'s font to `style` of its current font, optionally with `weight`.
void setTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight = QFont::Normal);

// How large `font`'s text is drawn against the standard body text of 10 points at 96 DPI, as its
// metrics draw it: larger points and a larger font DPI (QT_FONT_DPI, the desktop's text scaling)
// both enlarge it; a font sized in pixels counts its pixels. 1 for a font of no size.
double textScale(const QFont& font);

}  // namespace cvn::app
