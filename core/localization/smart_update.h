#pragma once
// SmartUpdate: brings every locale of the listing of an app's editable version up to date with its
// English source locale in one plan ("sync-locales"). Where the version stands decides how: a first
// release fills missing descriptions and promotional texts from the source; a new version whose
// English What's New is still empty copies What's New, description and support URL from the live
// version; one whose English What's New is written has it translated (or taken from the live
// version when it is unchanged). Locales of the live version that the editable one lacks are
// created, missing promotional texts come from the live version, and every description passes
// through the subscription legal footer. Only reads App Store Connect; stateless and thread-safe.
// Throws api::ASCError (refusals and the client's failures, unchanged), ai::AIError unavailable (a
// translation is needed and there is no translator) and platform::CancellationError.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/ai/translator.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/localization_plan.h"

namespace cvn::localization::SmartUpdate {

// The change-set command.
inline constexpr std::string_view command = "sync-locales";

enum class Mode { firstRelease, copy, translate };

// "FIRST RELEASE", "COPY", "TRANSLATE".
std::string_view rawValue(Mode mode);
// The mode of exactly that text; nullopt for any other.
std::optional<Mode> modeFromRawValue(std::string_view text);

struct Options {
  // Absent when no AI backend is set up; needed only when a field must be translated.
  std::optional<ai::Translator> translator{};
  // The footer source of this run; its warnings end up in the plan.
  LegalFooterSource& legalFooter;
};

// The plan, whose `mode` holds the mode's raw text. A live newest version gives a plan with only
// `version` and the `nothingToDo` "v<version> is live; no updates needed". Refusals: invalidInput
// "v<version> is <state>; its metadata is locked" without an editable version; notFound
// "v<version> has no English localization to work from"; AIError unavailable "<codes> need
// translating; no AI backend". Otherwise the plan always carries a change set, also without items.
LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop);

}  // namespace cvn::localization::SmartUpdate
