#pragma once
// AppSection: the six sections in which the main window shows one app, in the order of the
// toolbar's section picker. Stored (per window, under "section") as its raw string. Plain values
// and pure functions; thread-safe.

#include <array>
#include <optional>

#include <QString>
#include <QStringView>

namespace cvn::app {

enum class AppSection { pricing, localization, products, reviews, release, sales };

// Every section, in declaration order (the order of the picker's segments).
inline constexpr std::array<AppSection, 6> allAppSections = {AppSection::pricing,  AppSection::localization,
                                                             AppSection::products, AppSection::reviews,
                                                             AppSection::release,  AppSection::sales};

// "pricing", "localization", ...: the stored form.
QString rawValue(AppSection section);
// "Pricing", "Localization", ...: the picker's label.
QString title(AppSection section);
// The section a raw string names (matched exactly), or none.
std::optional<AppSection> appSectionFromRawValue(QStringView raw);
// The same, with a value that names no section read as pricing (a stored value from elsewhere).
AppSection appSectionOrDefault(QStringView raw);

}  // namespace cvn::app
