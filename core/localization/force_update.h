#pragma once
// ForceUpdate: plans a fresh translation of the existing locales of the listing of an app's
// editable version from its en-US localization, whatever they hold now ("force-update"): every
// locale of another language than English gets its keywords and description (and What's New while
// a version is live) translated anew, and the en-US support URL when it has none; the description
// passes through the subscription legal footer. English locales are left alone and no locale is
// created. Only reads App Store Connect; stateless and thread-safe. Throws api::ASCError (refusals
// and the client's failures, unchanged) and platform::CancellationError.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/ai/translator.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/localization_plan.h"

namespace cvn::localization::ForceUpdate {

// The change-set command and the plan's mode.
inline constexpr std::string_view command = "force-update";
inline constexpr std::string_view mode = "FORCE";

struct Options {
  ai::Translator translator;
  // The footer source of this run; its warnings end up in the plan.
  LegalFooterSource& legalFooter;
};

// The plan, always with a change set (also without items): one update per field whose new text
// differs. A locale whose translation failed is left as it is: it stands in `failed`, and also in
// `failedKeepingText` when it holds text in any of the fields translated anew. Refusals:
// invalidInput "No editable <PLATFORM> version (newest is <state>); create a new version first";
// notFound "v<version> has no en-US localization to translate from".
LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop);

}  // namespace cvn::localization::ForceUpdate
