/*
 * Turns a readiness report into display strings and row lists. State, category and field names
 * pass through one helper that makes them readable, while versions, build numbers and product ids
 * are shown as they are. A missing optional value becomes a fixed fallback text or an empty
 * string, which callers can use to leave a row out.
 */
#include "app/release/preflight_report_rules.h"

#include <algorithm>

#include <QLocale>
#include <QStringList>

#include "app/widgets/display_names.h"

namespace cvn::app::PreflightReportTexts {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
// "PREPARE_FOR_SUBMISSION" becomes "Prepare For Submission".
QString words(const std::string& state) { return humanizedState(text(state)); }

}  // namespace

QString versionTitle(const release::PreflightReport& report) {
  return QStringLiteral("Version ") + (report.version ? text(*report.version) : QStringLiteral("?"));
}

QString stateText(const release::PreflightReport& report) {
  return report.versionState ? words(*report.versionState) : QString();
}

QString buildText(const std::optional<release::PreflightReport::BuildCheck>& build) {
  if (!build) return QStringLiteral("None uploaded for this version");
  QString out = text(build->number) + QStringLiteral(", ") + words(build->state) +
                (build->attached ? QStringLiteral(", attached") : QStringLiteral(", not attached"));
  if (build->expired) out += QStringLiteral(", expired");
  return out;
}

int CheckGroup::passedCount() const {
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const CheckItem& item) { return item.passed; }));
}

// A group without items would count as passed, since 0 equals 0.
bool CheckGroup::allPassed() const { return passedCount() == static_cast<int>(items.size()); }

QString CheckGroup::countText() const {
  return QStringLiteral("%1 of %2").arg(passedCount()).arg(static_cast<int>(items.size()));
}

// The view adds its category row by comparing a title with "Store listing" and names the count
// labels after the titles, so a title changed here must be changed there too. The primary category
// is not an item and so never affects a count.
std::vector<CheckGroup> checkGroups(const release::PreflightReport::Checks& checks) {
  return {
      {QStringLiteral("Build"),
       {{QStringLiteral("Build attached"), checks.buildAttached},
        {QStringLiteral("Export compliance answered"), checks.exportCompliance}}},
      {QStringLiteral("Store listing"),
       {{QStringLiteral("Every locale has a description and keywords"), checks.localizationContent},
        {QStringLiteral("Every locale has What's New"), checks.whatsNew}}},
      {QStringLiteral("Distribution"),
       {{QStringLiteral("Price set"), checks.priceSchedule},
        {QStringLiteral("Age rating set"), checks.ageRating},
        {QStringLiteral("App Review contact filled"), checks.reviewContact}}},
  };
}

QString primaryCategoryText(const release::PreflightReport::Checks& checks) {
  return checks.primaryCategory ? words(*checks.primaryCategory) : QStringLiteral("Not set");
}

QString screenshotsText(const release::PreflightReport::LocaleCheck& locale) {
  // Only a missing count gives an empty text; a count of 0 gives "0 screenshots".
  if (!locale.screenshots) return {};
  // The number is written in the default locale's format, so large counts may carry group
  // separators.
  return QLocale().toString(static_cast<qlonglong>(*locale.screenshots)) + QStringLiteral(" screenshots");
}

QString dashText(const release::PreflightReport::DashHit& hit) {
  return text(hit.locale) + QStringLiteral(": ") + words(hit.field);
}

std::vector<IAPRow> iapRows(const release::PreflightReport& report) {
  std::vector<IAPRow> rows;
  for (const std::string& product : report.pendingIAPs)
    rows.push_back({text(product) + QStringLiteral(": ready to submit with this version"), false});
  for (const std::string& product : report.draftIAPs)
    rows.push_back({text(product) + QStringLiteral(": missing metadata"), true});
  return rows;
}

QString recentVersionsText(const release::PreflightReport& report) {
  QStringList entries;
  if (report.versions) {
    for (const auto& summary : *report.versions) {
      // Checked before adding: with seven versions the fifth pass stops the loop, leaving the
      // first four in the report's order.
      if (entries.size() == 4) break;
      entries << text(summary.version) + QStringLiteral(" (") + words(summary.state) + QStringLiteral(")");
    }
  }
  // An absent list and an empty one both join to nothing, so only the prefix remains.
  return QStringLiteral("Recent versions: ") + entries.join(QStringLiteral(", "));
}

}  // namespace cvn::app::PreflightReportTexts
