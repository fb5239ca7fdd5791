/*
 * Picks the source localization and closes a planning run by merging what the writers and the
 * footer source produced into one plan. The plan must already hold its version string, because the
 * change set copies it from there, while the ID and state come from the target version. The
 * writers' result is taken by value and its contents are moved out, so a caller that still needs
 * it has to pass a copy.
 */
#include "core/localization/listing_plan_steps.h"

#include <utility>

#include "core/localization/listing_versions.h"

namespace cvn::localization::ListingPlanSteps {

const LocalizationSnapshot::Localization* englishSource(const std::vector<LocalizationSnapshot::Localization>& targets) {
  for (const auto& localization : targets) {
    // The result points into the caller's vector and is valid only while that vector lives and is
    // not resized.
    if (localization.attributes && localization.attributes->locale == sourceLocale) return &localization;
  }
  return nullptr;
}

void finish(LocalizationPlan& plan, ListingWrites writes, const LegalFooterSource& footer, std::string_view command,
            const std::string& accountKeyID, const std::string& appID, api::Platform platform,
            const LocalizationSnapshot::Version& target, std::chrono::system_clock::time_point now) {
  plan.warnings.insert(plan.warnings.end(), std::make_move_iterator(writes.warnings.begin()),
                       std::make_move_iterator(writes.warnings.end()));
  const std::vector<std::string> footerWarnings = footer.warnings();
  plan.warnings.insert(plan.warnings.end(), footerWarnings.begin(), footerWarnings.end());
  // Notes are replaced, unlike the warnings, so any set on the plan earlier are lost.
  plan.notes = std::move(writes.notes);
  plan.changeSet = changes::ChangeSet::create({.command = std::string(command),
                                               .accountKeyID = accountKeyID,
                                               .appID = appID,
                                               .platform = std::string(api::platformRawValue(platform)),
                                               .version = plan.version,
                                               .versionID = target.id,
                                               .state = ListingVersions::state(target),
                                               .items = std::move(writes.items),
                                               .now = now});
}

}  // namespace cvn::localization::ListingPlanSteps
