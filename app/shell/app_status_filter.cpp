/*
 * Decides which status rows a filter lets through, and turns filters and rows into display text.
 * One table supplies the stored words, titles and explanations, for lookups in both directions.
 * The live filters look only at the row's live version; the state filters take the version in
 * flight from release::AppStatus and compare its state with a list of API states. The summary line
 * reads the row through the same call, so filter and text agree on what is in flight.
 */
#include "app/shell/app_status_filter.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <QStringList>

#include "app/widgets/display_names.h"
#include "core/api/version_state.h"

namespace cvn::app {
namespace {

struct FilterText {
  AppStatusFilter filter;
  const char* raw;
  const char* title;
  const char* detail;
};

// Every AppStatusFilter value needs an entry, because textsOf dereferences its search result
// without a fallback. The second column is what gets stored, so changing a word there makes values
// saved earlier unreadable.
constexpr FilterText filterTexts[] = {
    {AppStatusFilter::all, "all", "All Apps", "Every app on the account."},
    {AppStatusFilter::live, "live", "Live", "Apps with a version for sale."},
    {AppStatusFilter::notLive, "notLive", "Not on the App Store", "Apps with no version for sale on this platform."},
    {AppStatusFilter::draft, "draft", "Draft", "Apps with a version being prepared for submission."},
    {AppStatusFilter::waitingForReview, "waitingForReview", "Waiting for Review",
     "Apps with a version submitted and waiting for App Review to start."},
    {AppStatusFilter::inReview, "inReview", "In Review", "Apps with a version App Review is looking at now."},
    {AppStatusFilter::rejected, "rejected", "Rejected", "Apps whose version was rejected or has an invalid binary."},
    {AppStatusFilter::pendingRelease, "pendingRelease", "Pending Release",
     "Apps with an approved version waiting to be released or processing."},
};

const FilterText& textsOf(AppStatusFilter filter) {
  return *std::find_if(std::begin(filterTexts), std::end(filterTexts),
                       [filter](const FilterText& texts) { return texts.filter == filter; });
}

// The API states a state filter accepts; empty for all, live and notLive.
std::vector<std::string_view> statesOf(AppStatusFilter filter) {
  using api::VersionState;
  // The list holds pointers, so no VersionState is copied into it.
  auto raw = [](std::initializer_list<const VersionState*> states) {
    std::vector<std::string_view> out;
    for (const VersionState* state : states) out.push_back(state->rawValue());
    return out;
  };
  switch (filter) {
    case AppStatusFilter::draft:
      // A version the developer withdrew counts as a draft, not as rejected.
      return raw({&VersionState::prepareForSubmission, &VersionState::developerRejected});
    case AppStatusFilter::waitingForReview:
      return raw({&VersionState::waitingForReview});
    case AppStatusFilter::inReview:
      return raw({&VersionState::inReview});
    case AppStatusFilter::rejected:
      return raw({&VersionState::rejected, &VersionState::metadataRejected, &VersionState::invalidBinary});
    case AppStatusFilter::pendingRelease:
      return raw({&VersionState::pendingDeveloperRelease, &VersionState::pendingAppleRelease,
                  &VersionState::processingForAppStore, &VersionState::processingForDistribution});
    // Named one by one instead of under a default, so a compiler's switch warning can point out a
    // newly added filter.
    case AppStatusFilter::all:
    case AppStatusFilter::live:
    case AppStatusFilter::notLive:
      break;
  }
  return {};
}

}  // namespace

QString rawValue(AppStatusFilter filter) { return QString::fromLatin1(textsOf(filter).raw); }

std::optional<AppStatusFilter> appStatusFilter(const QString& raw) {
  for (const FilterText& texts : filterTexts) {
    // The comparison is exact, so "NotLive" is not read as notLive.
    if (raw == QLatin1String(texts.raw)) return texts.filter;
  }
  return std::nullopt;
}

QString title(AppStatusFilter filter) { return QString::fromUtf8(textsOf(filter).title); }

QString detail(AppStatusFilter filter) { return QString::fromUtf8(textsOf(filter).detail); }

// A row can pass several filters: live "1.1" with "1.2 WAITING_FOR_REVIEW" in flight passes all,
// live and waitingForReview.
bool matches(AppStatusFilter filter, const release::AppStatusRow& row) {
  switch (filter) {
    case AppStatusFilter::all:
      return true;
    case AppStatusFilter::live:
      return !row.live.empty();
    case AppStatusFilter::notLive:
      return row.live.empty();
    default:
      break;
  }
  const std::optional<release::AppStatus::InFlight> inFlight = release::AppStatus::inFlight(row);
  // With nothing in flight, no state filter can accept the row.
  if (!inFlight) return false;
  const std::vector<std::string_view> accepted = statesOf(filter);
  // A state word outside the filter's list, such as "?" or "in_review", simply fails to match.
  return std::find(accepted.begin(), accepted.end(), inFlight->state) != accepted.end();
}

QString sidebarSummary(const release::AppStatusRow& row, const QLocale& locale) {
  QStringList parts;
  if (!row.live.empty()) parts << QStringLiteral("Live ") + QString::fromStdString(row.live);
  if (const std::optional<release::AppStatus::InFlight> inFlight = release::AppStatus::inFlight(row)) {
    parts << QString::fromStdString(inFlight->version) + u' ' +
                 humanizedState(QString::fromStdString(inFlight->state), locale);
  }
  // Reached with neither a live version nor one in flight, so the line is never empty.
  if (parts.isEmpty()) return QStringLiteral("Not on the App Store");
  return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace cvn::app
