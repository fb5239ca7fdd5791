#pragma once
// The readiness verdict: whether a listing locale blocks the submission, and the report's checks,
// blockers, warnings and ready flag, judged from what the readiness run read. Pure; never throws.

#include <optional>
#include <string>

#include "core/release/preflight_report.h"

namespace cvn::release::Preflight {

// What the readiness run read besides the report's own members.
struct Findings {
  std::optional<std::string> askedBuild{};  // the build number asked for
  std::string versionText{};                // the version's string, "" when it has none
  bool liveVersionSeen = false;             // some version of the platform is live
  bool exportComplianceAnswered = false;
  std::optional<std::string> primaryCategory{};
  bool ageRatingPresent = false;
  bool priceSchedulePresent = false;
  bool reviewContactComplete = false;
};

struct LocaleVerdict {
  bool content = false;   // a description, and on the primary locale screenshots
  bool whatsNew = false;  // What's New filled, or nothing live yet
  bool blocks = false;
};

// The rule of a row made from a version localization (not the added row of a missing primary
// locale, which always blocks).
LocaleVerdict localeRule(const PreflightReport::LocaleCheck& row, bool liveVersionSeen);

// Sets `checks`, `blockers`, `warnings` and `ready` of a report whose localizations, build,
// product lists, dashes and orientation check the run has filled.
void blockersAndWarnings(PreflightReport& report, const Findings& findings);

// "build <n> not found in the <version> train"
std::string buildNotInTrain(const std::string& build, const std::string& version);

}  // namespace cvn::release::Preflight
