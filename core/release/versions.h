#pragma once
// Versions: planning App Store versions of an app on one platform: creating the next version once
// the current one is live (reused while the newest is not live yet), giving the version being
// prepared another version string, the default next version string, the form the store accepts,
// and a short wait until a new version string shows up. Nothing is written while planning.
// Stateless; refusals are api::ASCError (notFound, invalidInput) with the message the user reads;
// the client's errors and platform::CancellationError pass unchanged.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/platform/cancellation.h"

namespace cvn::release::Versions {

inline constexpr std::string_view createCommand = "create-version";
inline constexpr std::string_view renameCommand = "set-version";

struct CreatePlan {
  std::optional<changes::ChangeSet> changeSet{};  // absent when an unreleased version is reused
  std::string version{};                          // the version created, or the reused one
  std::string current{};                          // the newest version's string
  std::string currentState{};                     // the newest version's state, "?" when it has none
  bool reused = false;
};

// The plan that creates version `version` (empty or absent: nextVersion of the newest) once the
// newest version is live; while it is not, that version is reused and nothing is created.
// Refusals: notFound "No <P> versions on app <id>; create the first one in App Store Connect";
// invalidInput "Invalid version <X>. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)" (also for a default
// that does not fit 64 bits) and "Version <X> already exists".
CreatePlan planCreate(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const std::optional<std::string>& version,
                      std::chrono::system_clock::time_point now, std::stop_token stop);

// The plan that renames the newest version, which must still be being prepared; nothing when it
// already has that string. Refusals: the invalid and existing version texts, notFound "No <P>
// versions on app <id>" and invalidInput "Latest version <v> is <state>; only a version still
// being prepared can be renamed" (+ " (use create-version to start a new one)" when it is live).
std::optional<changes::ChangeSet> planRename(client::ASCClient& client, const std::string& accountKeyID,
                                             const std::string& appID, api::Platform platform,
                                             const std::string& version, std::chrono::system_clock::time_point now,
                                             std::stop_token stop);

// 1.2 -> 1.3, 1.9 -> 2.0, 1.2.9 -> 1.3.0, 1.9.9 -> 1.10.0, 2 -> 2.1, 01.2 -> 01.3. The empty text
// when the successor of a piece would not fit a signed 64-bit integer, and for an X.Y or X.Y.Z
// with a piece of digits beyond 64 bits.
std::string nextVersion(std::string_view version);

// X.Y or X.Y.Z of ASCII digits, nothing else.
bool isValid(std::string_view text);

// The check of a version string asked for, callable before anything is read: invalidInput
// "Invalid version <X>. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)" unless isValid.
void checkVersion(std::string_view version);

// Whether the newest version has the string `version`, read up to `attempts` times (fewer than 1
// counts as 1) with 2 s sleeps between reads.
bool waitForVersion(client::ASCClient& client, const std::string& appID, api::Platform platform,
                    const std::string& version, int attempts, const platform::SleepFunction& sleep,
                    std::stop_token stop);

}  // namespace cvn::release::Versions
