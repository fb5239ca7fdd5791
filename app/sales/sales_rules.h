#pragma once
// The sales section's settings and texts, apart from its widgets: the three shared preferences,
// the load key, the warnings, the totals' date range, the chart's help, the day readout's rows and
// the change-event cards' texts. Pure functions over plain values; thread-safe.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/sales/country_series.h"
#include "app/sales/sales_format_rules.h"
#include "core/platform/preferences.h"
#include "core/sales/sales_summary.h"
#include "core/sales/sales_sync.h"

namespace cvn::app {

// ---- Preferences shared by the sales screens of every app ----

inline constexpr char salesDaysKey[] = "sales.days";
inline constexpr char salesMetricKey[] = "sales.metric";
inline constexpr char salesByCountryKey[] = "sales.byCountry";
// The most days a sync fetches (a year of daily reports).
inline constexpr int maxSalesDays = sales::SalesHistory::maxDays;

// "sales.days": a whole number from 1 to maxSalesDays, else 30 (also when the file is unreadable).
int readSalesDays(const platform::Preferences& preferences);
// "sales.metric": its raw value, else downloads.
SalesMetric readSalesMetric(const platform::Preferences& preferences);
// "sales.byCountry", else false.
bool readSalesByCountry(const platform::Preferences& preferences);
// The writes; a failure to write is logged, not thrown (the screen goes on with the new value).
void writeSalesDays(platform::Preferences& preferences, int days);
void writeSalesMetric(platform::Preferences& preferences, SalesMetric metric);
void writeSalesByCountry(platform::Preferences& preferences, bool byCountry);

// "downloads", "proceeds".
const char* rawValue(SalesMetric metric);
// The metric a raw value names exactly, else downloads.
SalesMetric salesMetricFromRaw(const std::optional<std::string>& raw);
// "Downloads", "Proceeds".
QString title(SalesMetric metric);

// What a load depends on: "<days>|<vendor number>|<reports key ID>", each empty when missing.
std::string salesLoadKey(int days, const std::string& vendorNumber, const std::optional<std::string>& reportsKeyID);

// ---- Texts ----

// "<n> daily report(s) could not be downloaded, so these totals may be low. Refresh to try again."
// with " (<reason>)" when there is one.
QString downloadWarningText(int failedDays, const std::optional<std::string>& reason);
// "Proceeds in EUR, JPY are left out: no exchange rate for them."
QString currencyWarningText(const std::vector<std::string>& unconverted);
// "<from> to <to>", each day in the abbreviated date style.
QString dateRangeText(const std::string& from, const std::string& to, const SalesFormat& format);
// The value axis' label of `value`: whole US dollars under proceeds, a plain number under
// downloads; empty for a value that is not a number.
QString axisLabel(double value, SalesMetric metric, const SalesFormat& format);
// A value of the readout: a whole number under downloads, US dollars with cents under proceeds.
QString readoutValue(double value, SalesMetric metric, const SalesFormat& format);
// The chart's help: "<title> per day[, stacked by country: …]. Hover a day …".
QString chartHelpText(SalesMetric metric, bool byCountry);

// What the readout of one hovered day lists: every label with its value (0 too), then the total.
struct DayReadoutTexts {
  struct Row {
    std::size_t colour;  // the label's index: its seriesColor
    QString label;
    QString value;
  };
  QString date;
  std::vector<Row> rows;
  QString total;
};
DayReadoutTexts dayReadoutTexts(const CountrySeries::Day& day, SalesMetric metric, const std::vector<QString>& labels,
                                const SalesFormat& format);

// What a change-event card shows: the per-day averages before and after a change, their change in
// percent (only when the average before is positive), the window footer and the help.
struct EventCardTexts {
  struct Row {
    QString values;                 // "<before> to <after>"
    std::optional<QString> change;  // "+12%"
    bool gain = false;              // the change is 0 or more: green, else red
  };
  bool pricing = false;  // "tag", "Prices changed"; else "globe", "Languages added"
  QString title;
  QString date;
  Row downloads;
  Row proceeds;
  QString footer;
  QString help;
};
EventCardTexts eventCardTexts(const sales::SalesHistory::Event& event, const SalesFormat& format);

}  // namespace cvn::app
