// The sidebar's list rules: status filter, search, order and row subtitles. Plain values only.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>

#include <QRegularExpression>

#include "app/shell/app_sidebar.h"
#include "core/platform/date_text.h"
#include "core/platform/text.h"

namespace cvn::app {

namespace {

// The locale name ICU understands ("en_US").
std::string icuLocale(const QLocale& locale) { return locale.name().toStdString(); }

// Null means either that the statuses are not loaded or that this app has no row, so a caller that
// must tell the two apart checks state.statuses first, as statusFiltered does. The pointer aims
// into the map behind the state and must not outlive it.
const release::AppStatusRow* statusRow(const client::AppRef& app, const AppSidebar::State& state) {
  const AppSidebar::StatusRows* rows = state.statuses.value();
  if (rows == nullptr) return nullptr;
  const auto found = rows->find(app.id);
  return found != rows->end() ? &found->second : nullptr;
}

// Empty both for an app with no listing and for a listing without a release date; sorting and
// subtitles treat the two alike.
std::optional<std::chrono::system_clock::time_point> released(const client::AppRef& app,
                                                              const AppSidebar::State& state) {
  const auto found = state.listings.find(app.id);
  if (found == state.listings.end()) return std::nullopt;
  return found->second.released;
}

// An app the report does not mention counts as 0, so it still gets a place in the order and a
// subtitle.
std::int64_t units(const client::AppRef& app, const sales::SalesReports::MonthUnits& downloads) {
  const auto found = downloads.units.find(app.id);
  return found != downloads.units.end() ? found->second : 0;
}

// Stable sort by a key, larger keys first.
template <class Key>
std::vector<client::AppRef> descendingBy(std::vector<client::AppRef> apps, Key key) {
  using K = decltype(key(apps.front()));
  // Each key is computed once and paired with its app's input position, so the sort moves small
  // pairs and leaves the apps where they are.
  std::vector<std::pair<K, std::size_t>> keys;
  keys.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) keys.emplace_back(key(apps[i]), i);
  // Only the key is compared. Comparing whole pairs with > would put ties in reverse: two apps
  // with 1234 units at positions 1 and 2 must stay in that order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<client::AppRef> out;
  out.reserve(apps.size());
  // Each position occurs once in keys, so no app is moved from twice.
  for (const auto& entry : keys) out.push_back(std::move(apps[entry.second]));
  return out;
}

}  // namespace

std::vector<client::AppRef> AppSidebar::statusFiltered(const std::vector<client::AppRef>& apps, const State& state) {
  // Without loaded statuses nothing can be judged, so the list stays whole instead of going empty
  // during loading or after a failure.
  if (state.statusFilter == AppStatusFilter::all || state.statuses.value() == nullptr) return apps;
  std::vector<client::AppRef> out;
  for (const client::AppRef& app : apps) {
    const release::AppStatusRow* row = statusRow(app, state);
    // The null test comes first, so an app without a row is dropped even under notLive.
    if (row != nullptr && matches(state.statusFilter, *row)) out.push_back(app);
  }
  return out;
}

std::vector<client::AppRef> AppSidebar::filtered(const std::vector<client::AppRef>& apps, const State& state) {
  std::vector<client::AppRef> passed = statusFiltered(apps, state);
  const std::string query = platform::trimSpacesAndTabs(state.search.toStdString());
  // A search of blanks alone trims to nothing and counts as no search.
  if (query.empty()) return passed;
  const QString queryText = QString::fromStdString(query);
  // The query and the searched text are lowered by the same locale, because the contains call
  // itself is case-sensitive.
  const QString folded = state.locale.toLower(queryText);
  const auto contains = [&](const std::string& text) {
    return !text.empty() && state.locale.toLower(QString::fromStdString(text)).contains(folded);
  };
  std::vector<client::AppRef> out;
  for (client::AppRef& app : passed) {
    // The ID is tested from its start only: "674100010" finds 6741000101, "4100010" does not.
    // Moving is fine here because passed is a local copy.
    if (app.id.starts_with(query) || contains(app.name) || contains(app.bundleID)) out.push_back(std::move(app));
  }
  return out;
}

std::vector<client::AppRef> AppSidebar::sorted(std::vector<client::AppRef> apps, const State& state) {
  switch (state.sort) {
    case AppSort::name:
      // Nothing is compared here; the order is by name only if the caller passes the apps that
      // way.
      return apps;
    case AppSort::updated:
      return descendingBy(std::move(apps), [&](const client::AppRef& app) {
        // The smallest time point puts undated apps after the dated ones, in their input order.
        return released(app, state).value_or(std::chrono::system_clock::time_point::min());
      });
    case AppSort::downloads: {
      const sales::SalesReports::MonthUnits* downloads = state.downloads.value();
      if (downloads == nullptr) return apps;
      return descendingBy(std::move(apps), [&](const client::AppRef& app) { return units(app, *downloads); });
    }
  }
  return apps;
}

QString AppSidebar::subtitle(const client::AppRef& app, const State& state) {
  if (state.statusFilter != AppStatusFilter::all && state.sort == AppSort::name) {
    // Without a row this falls through both sort checks below to the bundle ID.
    if (const release::AppStatusRow* row = statusRow(app, state)) return sidebarSummary(*row, state.locale);
  }
  if (state.sort == AppSort::updated) {
    if (const auto date = released(app, state)) {
      return QStringLiteral("Updated ") + QString::fromStdString(platform::formatDate(*date, "yMMMd", icuLocale(state.locale)));
    }
    return QStringLiteral("Not on the App Store");
  }
  if (state.sort == AppSort::downloads) {
    // "A month key and units": a report answered, even one that counted nothing.
    const sales::SalesReports::MonthUnits* downloads = state.downloads.value();
    if (downloads != nullptr && !downloads->month.empty()) {
      return state.locale.toString(static_cast<qlonglong>(units(app, *downloads))) + QStringLiteral(" downloads in ") +
             monthName(QString::fromStdString(downloads->month), state.locale);
    }
  }
  return QString::fromStdString(app.bundleID);
}

QString AppSidebar::monthName(const QString& key, const QLocale& locale) {
  // Year and month as digits, as a strict "yyyy-MM" reading under en_US_POSIX accepts them.
  static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})-(\\d{1,2})$"));
  const QRegularExpressionMatch match = pattern.match(key);
  if (!match.hasMatch()) return key;
  // The pattern allows at most four and two digits, so neither conversion can overflow.
  const int year = match.captured(1).toInt();
  const int month = match.captured(2).toInt();
  // The pattern still lets 0 and 13 to 99 through, so "2025-13" is turned back here.
  if (month < 1 || month > 12) return key;
  const std::string text = platform::formatCalendarMonth(year, month, "yMMM", icuLocale(locale));
  // An empty result from the formatter falls back to the key, so the subtitle never ends in a
  // blank.
  return text.empty() ? key : QString::fromStdString(text);
}

}  // namespace cvn::app
