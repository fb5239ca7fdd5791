/*
 * Turns a section into its stored string and its label, and a stored string back into a section.
 */
#include "app/shell/app_section.h"

namespace cvn::app {

QString rawValue(AppSection section) {
  switch (section) {
    case AppSection::pricing: return QStringLiteral("pricing");
    case AppSection::localization: return QStringLiteral("localization");
    case AppSection::products: return QStringLiteral("products");
    case AppSection::reviews: return QStringLiteral("reviews");
    case AppSection::release: return QStringLiteral("release");
    case AppSection::sales: return QStringLiteral("sales");
  }
  // The switch has no default, so a compiler can warn about a section added without a string; a
  // value outside the enum gives a null string.
  return {};
}

QString title(AppSection section) {
  switch (section) {
    case AppSection::pricing: return QStringLiteral("Pricing");
    case AppSection::localization: return QStringLiteral("Localization");
    case AppSection::products: return QStringLiteral("Products");
    case AppSection::reviews: return QStringLiteral("Reviews");
    case AppSection::release: return QStringLiteral("Release");
    case AppSection::sales: return QStringLiteral("Sales");
  }
  return {};
}

std::optional<AppSection> appSectionFromRawValue(QStringView raw) {
  // Searches through rawValue, so both directions share one table of strings; a section missing
  // from allAppSections would not be found.
  for (AppSection section : allAppSections) {
    if (raw == rawValue(section)) return section;
  }
  return std::nullopt;
}

AppSection appSectionOrDefault(QStringView raw) { return appSectionFromRawValue(raw).value_or(AppSection::pricing); }

}  // namespace cvn::app
