#include "app/shell/sidebar_settings.h"

#include <string>
#include <utility>

namespace cvn::app {

namespace {

constexpr char kSortKey[] = "appSort";
constexpr char kFilterKey[] = "appStatusFilter";

// The stored text of `key`; none when missing or unreadable (a broken file must not stop the window).
QString stored(const platform::Preferences& preferences, const char* key) {
  try {
    if (auto value = preferences.getString(key)) return QString::fromStdString(*value);
  } catch (const std::exception&) {
  }
  return {};
}

void store(platform::Preferences& preferences, const char* key, const QString& value) {
  try {
    preferences.setString(key, value.toStdString());
  } catch (const std::exception&) {
    // The choice holds for this run; the next start reads the default.
  }
}

}  // namespace

SidebarSettings::SidebarSettings(platform::Preferences preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {
  sort_ = appSort(stored(preferences_, kSortKey)).value_or(AppSort::name);
  statusFilter_ = appStatusFilter(stored(preferences_, kFilterKey)).value_or(AppStatusFilter::all);
}

void SidebarSettings::setSort(AppSort sort) {
  if (sort == sort_) return;
  sort_ = sort;
  store(preferences_, kSortKey, rawValue(sort));
  emit changed();
}

void SidebarSettings::setStatusFilter(AppStatusFilter filter) {
  if (filter == statusFilter_) return;
  statusFilter_ = filter;
  store(preferences_, kFilterKey, rawValue(filter));
  emit changed();
}

}  // namespace cvn::app
