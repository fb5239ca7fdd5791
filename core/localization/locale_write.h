#pragma once
// LocaleWrite: plans writing given listing texts into one existing locale of an app: version texts
// into the localization of the version being prepared (or waiting for review), name and subtitle
// into the localization of the working app info. Only reads App Store Connect; stateless and
// thread-safe. Refusals are ASCError notFound; read errors and CancellationError pass unchanged.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/localization/locale_fields.h"

namespace cvn::localization::LocaleWrite {

inline constexpr std::string_view command = "set-locale";

// A "set-locale" change set: one update per given text that differs from the server's value
// (version texts first, in the order keywords, promotionalText, whatsNew, description; then name,
// subtitle), and the names of the texts that already match in `unchanged`. Keys of `fields`
// outside the six fields are ignored. `locale` is compared exactly (under canonical equivalence).
changes::ChangeSet plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                        api::Platform platform, const std::string& locale, const LocaleFields& fields,
                        std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::localization::LocaleWrite
