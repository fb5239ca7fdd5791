#pragma once
// SalesView: the sales section of one app: its daily first-time downloads and proceeds over the
// last 30 or 90 days, read by SalesModel::loadSales (which brings the sales cache up to date first).
// Under a bar of controls (period, metric, split by country, Refresh) it shows the vendor number
// prompt while the selected account has none, else the load's progress, its failure, or the
// report: warnings, totals, the daily chart, the change-event cards and the territory table.
//
// A load runs when the screen is first shown and again whenever its key (period, vendor number,
// reports key) changes; the metric and the split only redraw. A load whose key is no longer
// current, or that was replaced, writes nothing. The period, metric and split are preferences
// shared by the sales screens of every app. GUI thread only.

#include <optional>
#include <string>

#include <QDateTime>
#include <QWidget>

#include "app/model/sales_model.h"
#include "app/sales/country_series.h"
#include "app/model/loadable.h"
#include "app/sales/sales_format_rules.h"
#include "app/model/scoped_task.h"
#include "app/sales/territory_table.h"
#include "core/client/app_resolver.h"
#include "core/platform/preferences.h"

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QStackedLayout;

namespace cvn::app {

class AccountsModel;

class EventStrip;
class SalesChart;
class UrlOpener;

class SalesView final : public QWidget {
  Q_OBJECT
 public:
  using Metric = SalesMetric;

  // objectNames: "period30", "period90", "chartDownloads", "chartProceeds", "byCountry",
  // "refreshButton"; the content is one of "vendorPrompt", "salesProgress", "salesFailure" or
  // "salesReport" (with "downloadWarning", "downloadsTotal", "proceedsTotal", "dateRange",
  // "currencyWarning", a SalesChart, an EventStrip and a TerritoryTable). `format` writes the
  // numbers (the user's locale unless a test names one); `preferences` keep the chosen period.
  SalesView(AccountsModel& accounts, SalesModel& sales, platform::Preferences preferences, client::AppRef app,
            UrlOpener& opener, SalesFormat format = SalesFormat(), QWidget* parent = nullptr);

  // Loads now for the current key, replacing a load under way (Refresh). Without a vendor number
  // it does nothing.
  void load();

  int days() const { return days_; }
  Metric metric() const { return metric_; }
  bool byCountry() const { return byCountry_; }
  const Loadable<SalesLoad>& result() const { return result_; }
  const std::optional<QDateTime>& hovered() const { return hovered_; }
  const TerritoryOrder& territoryOrder() const { return territoryOrder_; }
  // The day the pointer rests on in the chart (none when it leaves); what the chart's hover sets.
  void setHovered(std::optional<QDateTime> hovered);
  // The current load's key: "<days>|<vendor number>|<reports key ID>".
  std::string loadKey() const;

  // The report's parts while loaded, else null.
  SalesChart* chart() const { return chart_; }
  EventStrip* eventStrip() const { return strip_; }
  TerritoryTable* territoryTable() const { return table_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setDays(int days);
  void setMetric(Metric metric);
  void setByCountry(bool byCountry);
  // The chart again from the loaded summary (metric or split changed).
  void redrawChart();
  // Starts a load when the key differs from the current run's (or there is none).
  void loadIfKeyChanged();
  // The vendor number, the selected account or its reports key may have changed.
  void loadKeyInputChanged();
  void startLoad(bool replace);
  void setResult(Loadable<SalesLoad> result);
  // Shows the prompt, the progress, the failure or the report for the current state.
  void showContent();
  QWidget* makeReport(const SalesLoad& load);
  void updateControls();

  AccountsModel& accounts_;
  SalesModel& sales_;
  platform::Preferences preferences_;
  client::AppRef app_;
  UrlOpener& opener_;
  SalesFormat format_;
  int days_;
  Metric metric_;
  bool byCountry_;
  Loadable<SalesLoad> result_;
  std::optional<QDateTime> hovered_;
  TerritoryOrder territoryOrder_ = defaultTerritoryOrder();
  ScopedTask<std::string> task_;

  QAbstractButton* period30_ = nullptr;
  QAbstractButton* period90_ = nullptr;
  QAbstractButton* chartDownloads_ = nullptr;
  QAbstractButton* chartProceeds_ = nullptr;
  QCheckBox* byCountryBox_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QStackedLayout* content_ = nullptr;
  QWidget* shown_ = nullptr;  // the content shown now
  SalesChart* chart_ = nullptr;
  EventStrip* strip_ = nullptr;
  TerritoryTable* table_ = nullptr;
};

}  // namespace cvn::app
