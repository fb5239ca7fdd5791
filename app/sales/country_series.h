#pragma once
// What the sales chart draws: one app's daily values under one metric, split into the top five
// countries of the period and "Others" (CountrySeries); the day keys of the sales history and the
// local dates they stand for (salesDayKey, salesDayDate); the series colours; and the change event
// that a hovered day highlights. Day keys are read in the current (local) time zone. Plain values
// and pure functions; thread-safe except seriesColor's palette overload (GUI thread).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QDateTime>
#include <QString>

#include "core/sales/sales_summary.h"

class QPalette;

namespace cvn::app {

class SalesFormat;

// What the sales chart and its readout show: first-time downloads, or proceeds in US dollars.
enum class SalesMetric { downloads, proceeds };

// A record's value under `metric`: its proceeds in US dollars, or its downloads as a double.
template <class Record>
double metricValue(const Record& record, SalesMetric metric) {
  return metric == SalesMetric::proceeds ? record.proceedsUSD : static_cast<double>(record.downloads);
}

struct CountrySeries {
  // One bar segment.
  struct Point {
    std::string day;    // the day key
    QDateTime date;     // salesDayDate(day)
    std::size_t label;  // its index in `labels`
    double value;
  };
  // One day of the summary: each label's value that day; a label without rows that day has none.
  struct Day {
    QDateTime date;
    std::vector<std::optional<double>> values;  // by label index

    // The label's value, 0 when the day has none.
    double value(std::size_t label) const { return label < values.size() && values[label] ? *values[label] : 0; }
    double total() const;
  };

  CountrySeries() = default;
  // The series of `summary` under `metric`: the positive-total countries ranked (a stable sort of
  // `territories`, so ties keep the summary's order), the first five named with `names`, every
  // other country's rows under "Others" when any of them is non-zero. `names` gives the region
  // names; a code without one is shown as the code.
  CountrySeries(const sales::SalesHistory::Summary& summary, SalesMetric metric, const SalesFormat& names);

  std::vector<QString> labels;         // the top countries' names, then "Others" when needed (≤ 6)
  std::vector<Point> points;           // by day, then in label order; no zero values
  std::map<std::string, Day> days;     // one per day of the summary's `daily`, by day key
};

// The calendar day of `date` in the local time zone, "yyyy-MM-dd".
std::string salesDayKey(const QDateTime& date);
// The calendar day a key names: exactly three integers once split at "-" (empty pieces and pieces
// that are no integer dropped) that make a calendar date; else an invalid date.
QDate salesDay(std::string_view key);
// The local start of that day; distantPast() for a key that names none.
QDateTime salesDayDate(std::string_view key);
// The earliest date the chart knows: 0001-01-01 00:00 UTC.
QDateTime distantPast();

// The colour of label index `index` (0-4 their own, later ones the grey of "Others"), in its
// light or dark variant.
QColor seriesColor(std::size_t index, bool dark);
// The variant that suits `palette`: dark on a dark window background.
QColor seriesColor(std::size_t index, const QPalette& palette);

// Within one and a half days of a hovered day's start (bound included): the events that hovering it
// highlights.
inline constexpr qint64 highlightReachSeconds = 129'600;

// The `day` of the first of `events` whose day starts within highlightReachSeconds of the start of
// the hovered day; none without a hover or when no event is that close.
std::optional<std::string> highlightedEventDay(const std::vector<sales::SalesHistory::Event>& events,
                                               const std::optional<QDateTime>& hovered);

}  // namespace cvn::app
