/*
 * Gives each list order its stored word and its display title, and reads a stored word back by
 * comparing it with rawValue, so both directions share one spelling and an unknown word yields no
 * order.
 */
#include "app/shell/app_sort.h"

namespace cvn::app {

QString rawValue(AppSort sort) {
  switch (sort) {
    case AppSort::name: return QStringLiteral("name");
    case AppSort::updated: return QStringLiteral("updated");
    case AppSort::downloads: return QStringLiteral("downloads");
  }
  return {};
}

QString title(AppSort sort) {
  switch (sort) {
    case AppSort::name: return QStringLiteral("Name");
    case AppSort::updated: return QStringLiteral("Last Updated");
    case AppSort::downloads: return QStringLiteral("Downloads");
  }
  return {};
}

std::optional<AppSort> appSort(const QString& raw) {
  for (AppSort sort : allAppSorts) {
    if (raw == rawValue(sort)) return sort;
  }
  return std::nullopt;
}

}  // namespace cvn::app
