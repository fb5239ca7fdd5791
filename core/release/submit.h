#pragma once
// Submit: planning a version's submission for App Review on one platform. The plan first runs the
// readiness run, then either says why nothing is submitted (as text in the plan, not thrown) or
// holds a change set that sets the primary category when asked, attaches the build, opens a review
// submission (or reuses the open one), adds the version and submits it. Also: the bounded wait
// until the version's build has been processed, and a one-time read of the states a submission
// leaves behind. Nothing is written while planning. Stateless; the client's api::ASCError, the
// sleep's failures and platform::CancellationError pass unchanged.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/platform/cancellation.h"
#include "core/release/preflight_report.h"

namespace cvn::release::Submit {

inline constexpr std::string_view command = "submit";

struct Options {
  std::optional<std::string> build{};     // the build number to submit; default: what the readiness run picks
  std::optional<std::string> category{};  // a primary category to set when the app has none
  bool ignoreIAP = false;                 // submit although products wait in READY_TO_SUBMIT
  bool wait = false;                      // first wait until the version's build has been processed
};

struct Plan {
  PreflightReport report{};  // preflightOnly false; submissionID set when an open submission is reused
  std::optional<changes::ChangeSet> changeSet{};
  std::optional<std::string> refusal{};  // why nothing is submitted
};

// The submission plan. No change set and no refusal when there is nothing to submit; a refusal
// "not ready: <blockers joined by ", ">" or "<n> product(s) sit at READY_TO_SUBMIT, ..." when the
// version cannot go.
Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
          const platform::SleepFunction& sleep, std::stop_token stop);

// Waits until the build of the newest editable version's train (the one numbered `build`, else the
// newest upload) is "VALID": at most 40 reads with 30 s sleeps between them. Returns without a
// read when no version is editable; never fails for want of a valid build.
void buildFor(const std::string& appID, const std::optional<std::string>& build, api::Platform platform,
              client::ASCClient& client, const platform::SleepFunction& sleep, std::stop_token stop);

// The step that sets the app info's primary category while it has none.
changes::ChangeItem primaryCategoryItem(const std::string& appInfoID, const std::string& categoryID);

struct States {
  std::optional<std::string> submission{};  // the review submission's state
  std::optional<std::string> version{};     // the version's state
};

// Reads once the review submission's state (only when an ID is given) and the version's state.
States readStates(client::ASCClient& client, const std::string& versionID,
                  const std::optional<std::string>& submissionID, std::stop_token stop);

}  // namespace cvn::release::Submit
