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

}  // namespace cvn::app
