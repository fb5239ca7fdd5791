#pragma once
// The program's window icon, from the PNGs installed beside it: every size under
// <program folder>/../../share/icons/hicolor/<n>x<n>/apps/<name>.png, the same place relative to
// the program in an installation and in the build tree. X11 window managers show the small sizes
// (Qt's xcb plugin gives them none from an icon whose only size is 256). Without those files it
// is the desktop theme's icon of that name. GUI thread only.

#include <filesystem>

#include <QIcon>
#include <QString>

namespace cvn::app {

// The sizes installed, in pixels.
inline constexpr int kWindowIconSizes[] = {16, 32, 48, 64, 128, 256};

QIcon windowIcon(const std::filesystem::path& programFolder, const QString& name);

}  // namespace cvn::app
