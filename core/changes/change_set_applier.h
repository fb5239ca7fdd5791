#pragma once
// ChangeSetApplier: the one road by which the program writes to App Store Connect. It applies one
// saved plan once: refuses a plan that expired or was made with another API key, claims it through
// the store, then runs its items in order (attribute updates one resource at a time, consecutive
// independent request steps side by side, every other item alone) and saves the ApplyReport at
// every end. Reentrant; a call blocks until the plan is done. apply throws only before the claim
// (the store's errors, ASCError invalidInput); after it, every outcome is a report entry, except
// running out of memory, which ends the run as a kill does.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "core/changes/attribute_updates.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"
#include "core/changes/json_pointer.h"
#include "core/client/asc_client.h"
#include "core/platform/cancellation.h"

namespace cvn::changes::ChangeSetApplier {

// How many independent request steps run side by side.
inline constexpr int concurrencyLimit = 20;

// Applies the plan saved under `changeSetID` with the client of the account `accountKeyID` at
// `now`. Every pause (step waits, conflict polls, special steps that wait) goes through `sleep`.
// Throws, before anything is written: the store's load error; ASCError invalidInput "ChangeSet
// <id> expired at <date>; plan it again" when `now` is later than the plan's expiry, "ChangeSet
// <id> was planned on account key <key>, not <given>"; CancellationError when `stop` is already
// requested; the store's refusal of the claim. The claim is held until the report is saved. After
// the claim it throws only std::bad_alloc, wherever memory runs out (a step's own work, its
// write's answer, the report's save): the run ends there and no report is saved, so that the
// plan reads as interrupted, as after a kill. Otherwise a cancellation fails the item under way and
// leaves the rest not attempted, and a report that cannot be saved is logged and still returned,
// with its saveError set (the store's error, naming the file).
ApplyReport apply(const std::string& changeSetID, ChangeSetStore& store, const std::string& accountKeyID,
                  client::ASCClient& client, std::chrono::system_clock::time_point now,
                  const platform::SleepFunction& sleep, std::stop_token stop);

}  // namespace cvn::changes::ChangeSetApplier
