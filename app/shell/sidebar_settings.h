#pragma once
// SidebarSettings: the sidebar's two kept choices, the app order ("appSort") and the status
// filter ("appStatusFilter"), read from and written to the shared preferences. One instance serves
// every window of the process, so a change made in one window shows in all of them at once. A
// stored text that is no raw value reads as the default (name, all). GUI thread only.

#include <optional>

#include <QObject>

#include "app/shell/app_sort.h"
#include "app/shell/app_status_filter.h"
#include "core/platform/preferences.h"

namespace cvn::app {

class SidebarSettings final : public QObject {
  Q_OBJECT
 public:
  explicit SidebarSettings(platform::Preferences preferences, QObject* parent = nullptr);

  AppSort sort() const { return sort_; }
  AppStatusFilter statusFilter() const { return statusFilter_; }
  // Store the choice (a preference that cannot be written keeps the choice for this run) and
  // emit changed(); an unchanged value does nothing.
  void setSort(AppSort sort);
  void setStatusFilter(AppStatusFilter filter);

 signals:
  void changed();

 private:
  platform::Preferences preferences_;
  AppSort sort_ = AppSort::name;
  AppStatusFilter statusFilter_ = AppStatusFilter::all;
};

}  // namespace cvn::app
