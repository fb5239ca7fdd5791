#pragma once
// Symbols: the named symbols the screens show ("app.dashed", "tray", "gearshape", ...) as icons of
// the desktop's icon theme, with one of Qt's standard icons where the theme has none, so every
// symbol draws something on any desktop. GUI thread only (icons need the application's style).

#include <string_view>

#include <QIcon>

namespace cvn::app::Symbols {

// The icon for a symbol name; an unknown name gives the theme's icon of that name, else a null icon.
QIcon icon(std::string_view name);

}  // namespace cvn::app::Symbols
