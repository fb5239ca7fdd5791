#include "app/widgets/display_names.h"

#include <string>

#include "core/platform/locale_text.h"

namespace cvn::app {

QString platformDisplayName(std::string_view platform) {
  if (platform == "IOS") return QStringLiteral("iOS");
  if (platform == "MAC_OS") return QStringLiteral("macOS");
  if (platform == "TV_OS") return QStringLiteral("tvOS");
  if (platform == "VISION_OS") return QStringLiteral("visionOS");
  return QString::fromUtf8(platform.data(), static_cast<qsizetype>(platform.size()));
}

QString localeDisplayName(std::string_view code, const std::string& inLocale) {
  return QString::fromStdString(platform::localeDisplayName(code, inLocale));
}

}  // namespace cvn::app
