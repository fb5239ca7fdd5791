#pragma once
// AppSort: the orders of the sidebar's app list, stored (preference "appSort") as the case name.
// Pure values; thread-safe.

#include <array>
#include <optional>

#include <QString>

namespace cvn::app {

enum class AppSort { name, updated, downloads };

inline constexpr std::array<AppSort, 3> allAppSorts = {AppSort::name, AppSort::updated, AppSort::downloads};

// "name", "updated", "downloads".
QString rawValue(AppSort sort);
// "Name", "Last Updated", "Downloads".
QString title(AppSort sort);
// The order stored as `raw` (matched exactly), or none.
std::optional<AppSort> appSort(const QString& raw);

}  // namespace cvn::app
