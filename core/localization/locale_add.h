#pragma once
// LocaleAdd: plans new localizations of the listing of an app's editable version: the locales the
// caller names ("add") or every standard store language the listing lacks ("add-all"). Each new
// locale gets the en-US texts, translated for other languages, the en-US support URL and the
// subscription legal footer, and, where the app has an en-US name, an app-info localization with
// it. Only reads App Store Connect; stateless and thread-safe. Throws api::ASCError (refusals and
// the client's failures, unchanged), ai::AIError unavailable (a translation is needed and there is
// no translator) and platform::CancellationError.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/translator.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/localization_plan.h"

namespace cvn::localization::LocaleAdd {

// The change-set commands.
inline constexpr std::string_view addCommand = "add";
inline constexpr std::string_view addAllCommand = "add-all";

struct Options {
  // The codes to add, in order (any spelling Locales::canonical accepts); absent: every standard
  // language the listing lacks.
  std::optional<std::vector<std::string>> locales{};
  // Absent when no AI backend is set up; needed only for locales of another language than English.
  std::optional<ai::Translator> translator{};
  // The footer source of this run; its warnings end up in the plan.
  LegalFooterSource& legalFooter;
};

// The plan: a change set whose items create, per new locale in order, the app-info localization
// (when needed) and then the version localization; `skipped` holds named codes already present,
// `failed` the locales whose translation failed. Refusals: notFound without an editable version or
// without an en-US localization; AIError unavailable "adding <codes> needs an AI backend" before
// the app info is read.
LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop);

}  // namespace cvn::localization::LocaleAdd
