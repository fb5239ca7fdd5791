#pragma once
// LocaleRemove: plans the deletion of locales from the newest App Store version of an app while
// that version is still being prepared, as guarded, independent DELETE request steps. Only reads
// App Store Connect; thread-safe (no state). plan() throws api::ASCError (refusals and the
// client's failures, unchanged) and platform::CancellationError.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/documents.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::localization::LocaleRemove {

// The locale that is never removed.
inline constexpr std::string_view baseLocale = "en-US";

struct Plan {
  changes::ChangeSet changeSet;
  std::string version;               // the version's versionString, "?" when it has none
  std::string state;                 // the version's state, "?" when it has none
  std::vector<std::string> removing;  // locales deleted by the change set, in item order
  std::vector<std::string> missing;   // asked-for locales the version has no localization for, in asked order
};

// Plans, for the app's newest version on `platform`, one removal item per locale of `locales`
// (compared exactly) that the version has; an empty `locales` means every locale but "en-US".
// Refuses "en-US" before reading anything, a platform without versions (notFound) and a newest
// version that is not being prepared. A localization whose ID is not one plain path segment is
// refused too (invalidInput), since its ID becomes the request path.
Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, api::Platform platform,
          const std::vector<std::string>& locales, std::chrono::system_clock::time_point now, std::stop_token stop);

// The request step that deletes `localization`: DELETE of its path, guarded by a read that it still
// exists and verified by a read that it is gone; independent of the other steps. Never throws.
changes::ChangeItem removalItem(const api::Resource<api::AppStoreVersionLocalizationAttributes>& localization);

}  // namespace cvn::localization::LocaleRemove
