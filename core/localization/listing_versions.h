#pragma once
// What the listing planners share: reading an app's versions on one platform newest first, a
// version's state, the choice of the version being prepared or the live one.
// Stateless and thread-safe. Reads throw ASCError (and CancellationError) unchanged.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::localization::ListingVersions {

using Version = api::Resource<api::AppStoreVersionAttributes>;

// The page size of every version read of the listing planners.
inline constexpr int pageSize = 200;

// Every version of the app on `platform` (all pages, 200 a page), newest creation date first;
// versions without a readable date come last.
std::vector<Version> readNewestFirst(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                     std::stop_token stop);

// `appVersionState`, else the raw `appStoreState`; nullopt for a version without attributes or
// without either.
std::optional<std::string> state(const Version& version);

// The first version whose state is editable or "WAITING_FOR_REVIEW", or nullptr.
const Version* firstEditableOrWaiting(const std::vector<Version>& versions);

// The first version whose state is "READY_FOR_SALE" or "READY_FOR_DISTRIBUTION", or nullptr.
const Version* firstLive(const std::vector<Version>& versions);

// The version's `versionString`, when it has one.
std::optional<std::string> versionString(const Version& version);

// Locale codes and texts are equal under canonical equivalence (no trimming, no case folding).
bool sameText(std::string_view a, std::string_view b);

}  // namespace cvn::localization::ListingVersions
