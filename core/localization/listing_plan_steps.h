#pragma once
// What the adding, sync and retranslation planners share around their writers: the en-US source
// among the localizations of the version being prepared, and the end of every run (warnings and
// notes into the plan, the change set over the writers' items). Stateless and thread-safe; nothing
// here throws beyond std::bad_alloc.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/version_state.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/listing_writes.h"
#include "core/localization/localization_plan.h"
#include "core/localization/localization_snapshot.h"

namespace cvn::localization::ListingPlanSteps {

// The locale whose texts the planners translate from.
inline constexpr std::string_view sourceLocale = "en-US";

// The first localization whose locale is exactly "en-US" (localizations without a locale are passed
// over), or nullptr.
const LocalizationSnapshot::Localization* englishSource(const std::vector<LocalizationSnapshot::Localization>& targets);

// Ends a run: appends the writers' warnings and then the footer source's warnings to the plan's,
// takes the writers' notes, and puts in the change set of `command` on `target` (the plan's version
// string, the target's state) whose items are the writers' items, also when there is none.
void finish(LocalizationPlan& plan, ListingWrites writes, const LegalFooterSource& footer, std::string_view command,
            const std::string& accountKeyID, const std::string& appID, api::Platform platform,
            const LocalizationSnapshot::Version& target, std::chrono::system_clock::time_point now);

}  // namespace cvn::localization::ListingPlanSteps
