#pragma once
// BackfillURLs: plans copying the en-US support URL (version localizations of the version being
// prepared) and privacy policy URL (localizations of the working app info) into every locale
// whose URL is empty. Only reads App Store Connect; stateless and thread-safe. No version being
// prepared is ASCError notFound; read errors and CancellationError pass unchanged.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::localization::BackfillURLs {

inline constexpr std::string_view command = "backfill-urls";
inline constexpr std::string_view noSupportURLWarning = "en-US has no support URL; support URLs skipped";
inline constexpr std::string_view noPrivacyURLWarning = "en-US has no privacy policy URL; privacy URLs skipped";

struct Plan {
  changes::ChangeSet changeSet{};
  std::vector<std::string> warnings{};  // support first, then privacy
};

// Support URL updates, then privacy policy URL updates; a side whose en-US URL is missing or
// blank plans nothing and adds its warning. A locale that has a URL of its own is left alone.
Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::localization::BackfillURLs
