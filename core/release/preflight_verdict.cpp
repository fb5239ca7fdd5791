/*
 * Judges a filled readiness report and writes the verdict back into it. Each real locale row goes
 * through localeRule, the results are folded into the checks, and from the checks, the build and
 * the findings come the blockers and then the warnings. Blockers alone decide whether the report
 * is ready. Both lists are built in a fixed order that callers and tests see, and they replace the
 * report's earlier lists, so the verdict can be made again after a change.
 */
#include "core/release/preflight_verdict.h"

#include <algorithm>

#include "core/platform/text.h"

namespace cvn::release::Preflight {

LocaleVerdict localeRule(const PreflightReport::LocaleCheck& row, bool liveVersionSeen) {
  LocaleVerdict verdict;
  verdict.whatsNew = row.hasWhatsNew || !liveVersionSeen;
  // Unset counts are read as 0, so a primary row whose screenshots were not read fails just like
  // one without any. One set holding 0 screenshots fails too, as both numbers must be above 0.
  verdict.content = row.hasDescription &&
                    (!row.isPrimary || (row.screenshotSets.value_or(0) > 0 && row.screenshots.value_or(0) > 0));
  verdict.blocks = !(verdict.content && verdict.whatsNew);
  return verdict;
}

std::string buildNotInTrain(const std::string& build, const std::string& version) {
  return "build " + build + " not found in the " + version + " train";
}

void blockersAndWarnings(PreflightReport& report, const Findings& findings) {
  bool anyLocalization = false;
  bool allContent = true;
  bool allWhatsNew = true;
  bool primaryPresent = false;
  for (const PreflightReport::LocaleCheck& row : report.localizations) {
    // Skipping this row keeps primaryPresent false, and that is what fails the content check
    // below. Its empty What's New does not count against whatsNew.
    if (row.missing) continue;  // the row standing for a missing primary locale
    anyLocalization = true;
    if (row.locale == "en-US") primaryPresent = true;
    const LocaleVerdict verdict = localeRule(row, findings.liveVersionSeen);
    allContent = allContent && verdict.content;
    allWhatsNew = allWhatsNew && verdict.whatsNew;
  }

  PreflightReport::Checks checks;
  // Informational only: an unattached build adds no blocker, because the submission can attach it.
  checks.buildAttached = report.build && report.build->attached;
  checks.exportCompliance = findings.exportComplianceAnswered;
  checks.primaryCategory = findings.primaryCategory;
  checks.ageRating = findings.ageRatingPresent;
  checks.priceSchedule = findings.priceSchedulePresent;
  checks.reviewContact = findings.reviewContactComplete;
  // allContent starts as true and stays so when no row was judged, so the check also needs a real
  // row and a real en-US row.
  checks.localizationContent = anyLocalization && allContent && primaryPresent;
  checks.whatsNew = allWhatsNew;

  std::vector<std::string> blockers;
  if (const auto& build = report.build) {
    if (build->state != "VALID") blockers.push_back("build " + build->number + " is " + build->state);
    if (build->expired) blockers.push_back("build " + build->number + " has expired");
    // Asked only when there is a build. Without one the list gets a single entry about the build,
    // not a second one about its compliance.
    if (!findings.exportComplianceAnswered) blockers.push_back("export compliance");
  } else if (findings.askedBuild) {
    blockers.push_back(buildNotInTrain(*findings.askedBuild, findings.versionText));
  } else {
    blockers.push_back("no build uploaded for " + findings.versionText);
  }
  if (!checks.ageRating) blockers.push_back("age rating");
  if (!checks.priceSchedule) blockers.push_back("price schedule");
  if (!checks.reviewContact) blockers.push_back("review contact");
  if (!checks.localizationContent) blockers.push_back("localization content");
  if (!checks.whatsNew) blockers.push_back("whats new");

  std::vector<std::string> warnings;
  if (!checks.primaryCategory) warnings.push_back("primary category reads as unset (often wrong; not a blocker)");
  if (!report.draftIAPs.empty()) {
    warnings.push_back("MISSING_METADATA products will not ship: " + platform::joined(report.draftIAPs, ", "));
  }
  if (!report.pendingIAPs.empty()) {
    warnings.push_back("READY_TO_SUBMIT products must be submitted with this version in App Store Connect: " +
                       platform::joined(report.pendingIAPs, ", "));
  }
  if (!report.dashes.empty()) {
    warnings.push_back(std::to_string(report.dashes.size()) + " field(s) contain an em or en dash");
  }
  if (report.orientations && report.orientations->problem) warnings.push_back(*report.orientations->problem);
  if (report.orientations && report.orientations->note) warnings.push_back(*report.orientations->note);

  report.checks = std::move(checks);
  // Must come before the move on the next line, which leaves the local list in an unspecified
  // state.
  report.ready = blockers.empty();
  report.blockers = std::move(blockers);
  report.warnings = std::move(warnings);
}

}  // namespace cvn::release::Preflight
