/*
 * Collects the PNG files that exist on disk into one QIcon and looks in the theme only when none
 * was added.
 */
#include "app/shell/window_icon.h"

#include <system_error>

namespace cvn::app {

QIcon windowIcon(const std::filesystem::path& programFolder, const QString& name) {
  const std::filesystem::path hicolor = programFolder / ".." / ".." / "share" / "icons" / "hicolor";
  QIcon icon;
  for (const int size : kWindowIconSizes) {
    const std::string edge = std::to_string(size);
    const std::filesystem::path file = hicolor / (edge + "x" + edge) / "apps" / (name.toStdString() + ".png");
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    if (std::filesystem::is_regular_file(file, error)) icon.addFile(QString::fromStdString(file.string()), QSize(size, size));
  }
  return icon.isNull() ? QIcon::fromTheme(name) : icon;
}

}  // namespace cvn::app
