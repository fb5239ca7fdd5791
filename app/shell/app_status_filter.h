#pragma once
// The sidebar's status filter: its cases in menu order with their stored raw values, titles and
// explanations, the rule by which a filter accepts an app's status row, and the two readings of a
// row the sidebar shows (the state of the version in flight, the one-line summary). Pure functions
// over values; thread-safe; nothing throws.

#include <array>
#include <optional>
#include <string>

#include <QLocale>
#include <QString>

#include "core/release/app_status.h"

namespace cvn::app {

enum class AppStatusFilter { all, live, notLive, draft, waitingForReview, inReview, rejected, pendingRelease };

// Every filter, in the order of the filter menu.
inline constexpr std::array<AppStatusFilter, 8> allAppStatusFilters{
    AppStatusFilter::all,      AppStatusFilter::live,     AppStatusFilter::notLive,  AppStatusFilter::draft,
    AppStatusFilter::waitingForReview, AppStatusFilter::inReview, AppStatusFilter::rejected,
    AppStatusFilter::pendingRelease};

// The stored value (the preference "appStatusFilter"): the case name, "notLive".
QString rawValue(AppStatusFilter filter);
// The filter stored as `raw`; nullopt for any other text (the caller falls back to `all`).
std::optional<AppStatusFilter> appStatusFilter(const QString& raw);

// The menu entry, "Not on the App Store".
QString title(AppStatusFilter filter);
// The entry's help text, "Apps with no version for sale on this platform."
QString detail(AppStatusFilter filter);

// Whether `filter` accepts `row`: all always; live / notLive by the live version alone; every other
// filter by the in-flight state word, compared exactly with its API states.
bool matches(AppStatusFilter filter, const release::AppStatusRow& row);

// The row's status line: "Live <live>" and "<version> <state in display words>" joined by " · ",
// else "Not on the App Store".
QString sidebarSummary(const release::AppStatusRow& row, const QLocale& locale = QLocale());

}  // namespace cvn::app
