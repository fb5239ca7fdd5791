/*
 * Checks the filter rules, the stored words and the summary line against hand-built rows. Each row
 * goes through every filter, and the whole set of accepting filters is compared, so a filter that
 * wrongly accepts fails a case just as one that wrongly refuses does. The in-flight text is given
 * in raw form, with odd spacing and unknown states, so the reading of that text is exercised too.
 */
#include "app/shell/app_status_filter.h"

#include <gtest/gtest.h>

#include <set>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

using F = AppStatusFilter;
using release::AppStatusRow;

// The ID and name are fixed because no expectation here depends on them.
AppStatusRow row(std::string live, std::string inflight) { return {"1", "App", std::move(live), std::move(inflight)}; }

std::set<F> accepting(const AppStatusRow& r) {
  std::set<F> out;
  for (F filter : allAppStatusFilters) {
    if (matches(filter, r)) out.insert(filter);
  }
  return out;
}

TEST(AppStatusFilter, EachRowPassesExactlyTheFiltersOfItsLiveVersionAndInFlightState) {
  struct Case {
    AppStatusRow row;
    std::set<F> filters;
  };
  // The live version and the state vary independently: each row passes all and exactly one of live
  // and notLive, plus at most one state filter.
  const Case cases[] = {
      {row("", ""), {F::all, F::notLive}},
      {row("1.1", "1.2 WAITING_FOR_REVIEW"), {F::all, F::live, F::waitingForReview}},
      {row("", "1.0 PREPARE_FOR_SUBMISSION"), {F::all, F::notLive, F::draft}},
      {row("", "1.0 DEVELOPER_REJECTED"), {F::all, F::notLive, F::draft}},  // the developer's own, a draft again
      {row("", "1.0 REJECTED"), {F::all, F::notLive, F::rejected}},
      {row("", "1.0 METADATA_REJECTED"), {F::all, F::notLive, F::rejected}},
      {row("", "1.0 INVALID_BINARY"), {F::all, F::notLive, F::rejected}},
      {row("2.0", "2.1 IN_REVIEW"), {F::all, F::live, F::inReview}},
      {row("", "1.0 PENDING_DEVELOPER_RELEASE"), {F::all, F::notLive, F::pendingRelease}},
      {row("", "1.0 PENDING_APPLE_RELEASE"), {F::all, F::notLive, F::pendingRelease}},
      {row("", "1.0 PROCESSING_FOR_APP_STORE"), {F::all, F::notLive, F::pendingRelease}},
      {row("", "1.0 PROCESSING_FOR_DISTRIBUTION"), {F::all, F::notLive, F::pendingRelease}},
      {row("", "1.0 ?"), {F::all, F::notLive}},                     // the reader's placeholder state
      {row("", "1.0 in_review"), {F::all, F::notLive}},             // letter case counts
      {row("", "  1.0   IN_REVIEW  "), {F::all, F::notLive, F::inReview}},  // empty pieces dropped
  };
  for (const Case& c : cases) EXPECT_EQ(accepting(c.row), c.filters) << c.row.inflight;
}

TEST(AppStatusFilter, RawValuesRoundTripAndTextsAreTheMenus) {
  // Walking the full list also proves that each filter has a table entry and that no two share a
  // stored word.
  for (F filter : allAppStatusFilters) EXPECT_EQ(appStatusFilter(rawValue(filter)), filter);
  EXPECT_EQ(rawValue(F::notLive), "notLive");
  EXPECT_EQ(appStatusFilter("NotLive"), std::nullopt);
  EXPECT_EQ(title(F::waitingForReview), "Waiting for Review");
  EXPECT_EQ(detail(F::pendingRelease), "Apps with an approved version waiting to be released or processing.");
}

TEST(AppStatusFilter, SummaryJoinsTheLiveVersionAndTheVersionInFlight) {
  // A fixed locale keeps the expected state words independent of the machine's settings.
  const QLocale english(QStringLiteral("en_US"));
  struct Case {
    AppStatusRow row;
    QString summary;
  };
  // In "? ?" the first mark is the version and the second the state, and both are shown as they
  // stand; a lone blank holds no version at all.
  const Case cases[] = {
      {row("1.1", "1.2 WAITING_FOR_REVIEW"), QStringLiteral("Live 1.1 \u00B7 1.2 Waiting For Review")},
      {row("2.0", ""), "Live 2.0"},
      {row("", "  3.0  IN_REVIEW "), "3.0 In Review"},
      {row("", "? ?"), "? ?"},
      {row("", " "), "Not on the App Store"},
  };
  for (const Case& c : cases) EXPECT_EQ(sidebarSummary(c.row, english), c.summary) << c.row.inflight;
}

}  // namespace
}  // namespace cvn::app
