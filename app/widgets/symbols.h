#pragma once
// Symbols: the named symbols the screens show ("app.dashed", "tray", "gearshape", ...) as icons of
// the desktop's icon theme; where the theme has none, a picture drawn here (for the symbols shown
// large) or one of Qt's standard icons, so every symbol draws something on any desktop. GUI thread only (icons need the application's style).

#include <string_view>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace cvn::app::Symbols {

// Every symbol name the table knows.
std::vector<std::string_view> names();

// The icon for a symbol name; an unknown name gives the theme's icon of that name, else a null icon.
QIcon icon(std::string_view name);

// The symbol drawn `size` device-independent pixels square in the one colour `color`, as a symbol
// takes the colour of the text beside it. A symbol without an icon gives a transparent pixmap.
QPixmap tintedPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio);

}  // namespace cvn::app::Symbols
