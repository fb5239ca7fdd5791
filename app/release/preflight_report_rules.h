#pragma once
// The texts of a release readiness report as the release screen shows them: the summary and build
// rows, the three check groups with their counts, the locale, dash and in-app purchase rows, and the
// "Recent versions" line of a report with nothing to submit. Pure functions of the report; they run
// on the GUI thread only because they return Qt strings. Never throw.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/release/preflight_report.h"

namespace cvn::app::PreflightReportTexts {

// "Version 2.5", or "Version ?" without a version.
QString versionTitle(const release::PreflightReport& report);

// The display words of the version's state, empty without one.
QString stateText(const release::PreflightReport& report);

// "42, Valid, attached", "7, Processing, not attached, expired", or "None uploaded for this version".
QString buildText(const std::optional<release::PreflightReport::BuildCheck>& build);

struct CheckItem {
  QString title;
  bool passed = false;
};

struct CheckGroup {
  QString title;
  std::vector<CheckItem> items;

  int passedCount() const;
  bool allPassed() const;
  QString countText() const;  // "1 of 2": the check items only
};

// "Build", "Store listing" and "Distribution", in that order.
std::vector<CheckGroup> checkGroups(const release::PreflightReport::Checks& checks);

// The primary category in display words, or "Not set".
QString primaryCategoryText(const release::PreflightReport::Checks& checks);

// "12 screenshots", or empty without a count.
QString screenshotsText(const release::PreflightReport::LocaleCheck& locale);

// "de-DE: Promotional Text".
QString dashText(const release::PreflightReport::DashHit& hit);

struct IAPRow {
  QString text;
  bool draft = false;  // shown in orange
};

// The pending rows (": ready to submit with this version"), then the draft rows (": missing
// metadata").
std::vector<IAPRow> iapRows(const release::PreflightReport& report);

// "Recent versions: 2.3 (Ready For Sale), 2.2 (Ready For Sale)": at most the first four of the
// report's versions; "Recent versions: " alone without any.
QString recentVersionsText(const release::PreflightReport& report);

}  // namespace cvn::app::PreflightReportTexts
