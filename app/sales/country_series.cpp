/*
 * Turns a sales summary into chart data by country: labels, points to draw and each day's values.
 * The constructor ranks the countries by one metric, names up to five, folds the others into
 * "Others" and then walks the summary's days. A label's index ties the parts together, being its
 * position in `labels` and in a day's values; seriesColor has a pair for each of the six possible
 * positions. The remaining functions convert between moments, day keys and local days, and the
 * event search builds on them.
 */
#include "app/sales/country_series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <QPalette>
#include <QTimeZone>

#include "app/sales/sales_format_rules.h"

namespace cvn::app {

namespace {

// The rank of each top country's code; a label index.
using TopCountries = std::unordered_map<std::string, std::size_t>;

// A piece of a day key read as a base-10 integer: an optional sign, then digits only.
std::optional<int> integerPiece(std::string_view piece) {
  // from_chars accepts a minus sign but no plus, so a plus is dropped by hand.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int value = 0;
  const char* end = piece.data() + piece.size();
  const auto [stop, error] = std::from_chars(piece.data(), end, value);
  // The piece must be used up whole: "12a" stops early, a lone "+" is empty by now, and a number
  // too big for int reports an error.
  if (piece.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

double CountrySeries::Day::total() const {
  double sum = 0;
  for (const std::optional<double>& value : values) {
    if (value) sum += *value;
  }
  return sum;
}

CountrySeries::CountrySeries(const sales::SalesHistory::Summary& summary, SalesMetric metric,
                             const SalesFormat& names) {
  // Rank the countries whose total is positive (NaN fails the test too).
  std::vector<std::pair<const std::string*, double>> ranked;
  for (const sales::SalesHistory::Territory& territory : summary.territories) {
    const double value = metricValue(territory, metric);
    if (value > 0) ranked.emplace_back(&territory.country, value);
  }
  // Largest first; equal values keep the summary's order, so labels do not swap places between
  // runs.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > 5) ranked.resize(5);

  TopCountries top;
  for (const auto& [code, value] : ranked) {
    // labels.size() is the next free index. A code listed twice is refused by emplace and adds no
    // second label.
    if (top.emplace(*code, labels.size()).second) {
      const QString name = names.regionName(*code);
      labels.push_back(name.isEmpty() ? QString::fromStdString(*code) : name);
    }
  }
  // A country with a negative total is never ranked, yet its non-zero days still call for
  // "Others".
  const bool othersNeeded = std::any_of(summary.countryDaily.begin(), summary.countryDaily.end(),
                                        [&](const sales::SalesHistory::CountryDay& row) {
                                          return !top.contains(row.country) && metricValue(row, metric) != 0;
                                        });
  if (othersNeeded) labels.push_back(QStringLiteral("Others"));

  // Each day's values by label. The rows come sorted by day, so the last day found is reused.
  std::unordered_map<std::string, std::vector<std::optional<double>>> gathered;
  std::vector<std::optional<double>>* current = nullptr;
  const std::string* currentDay = nullptr;
  for (const sales::SalesHistory::CountryDay& row : summary.countryDaily) {
    std::size_t label = labels.size();
    if (auto found = top.find(row.country); found != top.end()) {
      label = found->second;
    } else if (othersNeeded) {
      label = labels.size() - 1;
    } else {
      continue;  // without "Others" such a row is 0 and shows nowhere
    }
    if (currentDay == nullptr || *currentDay != row.date) {
      // The pointer survives later insertions, because unordered_map never moves its elements. A
      // day that came up again would get its old values back, as resize to the same length changes
      // nothing.
      current = &gathered[row.date];
      current->resize(labels.size());
      currentDay = &row.date;
    }
    std::optional<double>& value = (*current)[label];
    // Rows that share a label add up: unranked countries with 3 and 4 on one day make "Others" 0 +
    // 3 = 3, then 7.
    value = value.value_or(0) + metricValue(row, metric);
  }

  // This list decides which days exist. A day without country rows gets empty values, and country
  // rows of an unlisted day are left out.
  for (const sales::SalesHistory::Day& entry : summary.daily) {
    Day day{salesDayDate(entry.date), {}};
    if (auto found = gathered.find(entry.date); found != gathered.end()) day.values = found->second;
    for (std::size_t label = 0; label < day.values.size(); ++label) {
      if (day.values[label] && *day.values[label] != 0) {
        points.push_back(Point{entry.date, day.date, label, *day.values[label]});
      }
    }
    // Moved only now, since the points above read from `day`.
    days.insert_or_assign(entry.date, std::move(day));
  }
}

std::string salesDayKey(const QDateTime& date) {
  const QDate day = date.toLocalTime().date();
  // salesDay reads this key as 0, 0, 0, which is no valid date, so salesDayDate maps it to
  // distantPast().
  if (!day.isValid()) return "0000-00-00";
  const QString key = QStringLiteral("%1-%2-%3")
                          .arg(day.year(), 4, 10, QLatin1Char('0'))
                          .arg(day.month(), 2, 10, QLatin1Char('0'))
                          .arg(day.day(), 2, 10, QLatin1Char('0'));
  return key.toStdString();
}

QDate salesDay(std::string_view key) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // "2024-03-07" gives 2024, 3 and 7. Empty or non-numeric pieces are skipped, and exactly three
  // numbers must remain; QDate then rejects an impossible date such as month 13.
  while (start <= key.size()) {
    std::size_t end = key.find('-', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (std::optional<int> number = integerPiece(key.substr(start, end - start))) numbers.push_back(*number);
    }
    start = end + 1;
  }
  if (numbers.size() != 3) return {};
  return QDate(numbers[0], numbers[1], numbers[2]);
}

QDateTime salesDayDate(std::string_view key) {
  const QDate day = salesDay(key);
  // startOfDay is the first moment of the local day, which is later than 00:00 where a clock
  // change skips midnight.
  return day.isValid() ? day.startOfDay() : distantPast();
}

QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QColor seriesColor(std::size_t index, bool dark) {
  struct Pair {
    QRgb light;
    QRgb dark;
  };
  static constexpr Pair colours[] = {
      {0x2A78D6, 0x3987E5}, {0xEB6834, 0xD95926}, {0x1BAF7A, 0x199E70},
      {0xEDA100, 0xC98500}, {0xE87BA4, 0xD55181}, {0x9A9893, 0x6D6C67},
  };
  // Any index past the table takes the last pair, so 9 gives the same colour as 5.
  const Pair& pair = colours[std::min<std::size_t>(index, 5)];
  return QColor::fromRgb(dark ? pair.dark : pair.light);
}

QColor seriesColor(std::size_t index, const QPalette& palette) {
  // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
  return seriesColor(index, palette.color(QPalette::Window).lightness() < 128);
}

std::optional<std::string> highlightedEventDay(const std::vector<sales::SalesHistory::Event>& events,
                                               const std::optional<QDateTime>& hovered) {
  if (!hovered) return std::nullopt;
  // Going through the key and back drops the time of day, so the distance is measured between
  // starts of days.
  const QDateTime start = salesDayDate(salesDayKey(*hovered));
  for (const sales::SalesHistory::Event& event : events) {
    const qint64 apart = salesDayDate(event.day).secsTo(start);
    // The reach applies before and after the event, limit included; the first match in list order
    // wins.
    if (std::llabs(apart) <= highlightReachSeconds) return event.day;
  }
  return std::nullopt;
}

}  // namespace cvn::app
