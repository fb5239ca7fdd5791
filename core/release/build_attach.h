#pragma once
// BuildAttach: planning the attachment of an uploaded build, named by its build number, to the App
// Store version that can still take one (being prepared or rejected): the build attached now is
// detached first when it is another one. item() builds those steps, which the submission planner
// reuses. Nothing is written while planning. Stateless; refusals are api::ASCError notFound; the
// client's errors and platform::CancellationError pass unchanged.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::release::BuildAttach {

inline constexpr std::string_view command = "attach-build";

struct Plan {
  changes::ChangeSet changeSet{};  // always present; without items when the build is attached already
  std::string version{};           // the version's string, "" when it has none
  std::string versionID{};
  std::string versionState{};                  // "?" when the version has no state
  std::optional<std::string> train{};          // the train candidate the builds were found under
  std::string buildID{};
  std::optional<std::string> buildState{};     // the build's processing state
  std::optional<std::string> currentlyAttached{};

  bool alreadyAttached() const { return currentlyAttached && *currentlyAttached == buildID; }
};

// The plan attaching build `buildNumber` (exact text) of the version's train to the newest version
// being prepared or rejected (not INVALID_BINARY). Refusals: notFound "No <P> version that accepts a
// build (it must be being prepared or rejected)" and "Build <n> not found in the <train> train (App
// Store version <v>); a fresh upload takes about 3 minutes to appear".
Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, const std::string& buildNumber, std::chrono::system_clock::time_point now,
          std::stop_token stop);

// The steps that attach build `buildID` (number `buildNumber`) to version `versionID`: none when it
// is attached already; else a detach of `attachedNow` when another build is attached, then the
// attach (waiting 3 s after a detach).
std::vector<changes::ChangeItem> item(const std::string& versionID, const std::string& buildID,
                                      const std::string& buildNumber, const std::optional<std::string>& attachedNow);

}  // namespace cvn::release::BuildAttach
