#pragma once
// The steps of the change-set applier that run one request step; for the applier and its tests
// only (other layers use change_set_applier.h and apply_support.h).
// Running one request step of a plan (a ChangeItem "request" whose payload is a ChangeRequest):
// the verify check and the precondition decide whether to write, the write is sent once (resent
// once with the date App Store Connect asks for), outputs are captured, and a write whose answer
// was lost is settled by reading back. Reentrant (the report is the caller's). The operations
// throw ASCError, CancellationError and the sleep's errors; the applier turns them into report
// entries.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_value.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"

namespace cvn::changes::ChangeSetApplier {

// Seconds allowed for a check's read and for a write.
inline constexpr double checkTimeout = 30;
inline constexpr double writeTimeout = 60;
// The pause before each of the three reads that look for a write made visible late after a 409.
inline constexpr std::chrono::seconds conflictPollDelay{5};
inline constexpr int conflictPolls = 3;

struct CheckResult {
  bool holds = false;
  api::JSONValue document;  // the whole body read; JSON null after a 404
};

// The endpoint of a request step or check whose outputs are already substituted. Throws ASCError
// invalidInput "Invalid request path <path>" unless client::isSafeAPIPath accepts the path (the
// path shown through platform::printable, so the message stays one line).
client::Endpoint stepEndpoint(std::string_view path, const std::optional<QueryList>& query);

// Refuses, with ASCError invalidInput, what a plan may not send: a method other than "POST",
// "PATCH", "PUT" and "DELETE" ("Unsupported method <m>", shown through platform::printable), unsafe paths of the step and its checks
// (see stepEndpoint), and a waitSeconds that is not a number, infinite, or too large for a pause
// ("Invalid wait of <n> seconds").
void checkRequestStep(const ChangeRequest& request);

// The pause of a step's waitSeconds: nullopt for none or a value of 0 or less; the seconds as whole
// milliseconds (truncated toward zero) otherwise. Throws like checkRequestStep for a bad value.
std::optional<std::chrono::milliseconds> waitDuration(const std::optional<double>& waitSeconds);

// Decides with `verify` and `precondition`, writes, captures the output and records the outcome.
// Returns true when the step is done (applied), false when it was skipped or failed with its entry
// already in the report; other failures are thrown.
bool runRequest(const ChangeRequest& request, const ChangeItem& item, client::ASCClient& client,
                const platform::SleepFunction& sleep, ApplyReport& report, std::stop_token stop);

// Reads the check's target; it holds when the value at its pointer matches `equals` (inverted by
// `negate`). A 404 answer counts as the document JSON null.
CheckResult evaluate(const ChangeRequest::Check& check, client::ASCClient& client, std::stop_token stop);

// Sends the step's write to `endpoint` and returns the answer's document (JSON null for an empty
// body). When App Store Connect refuses it with a detail "must be on or after <date>" and the step
// has `retryDateAt` and a body, the date is put into the body there and the write is sent once
// more; that answer or error is the result.
api::JSONValue send(const ChangeRequest& request, const client::Endpoint& endpoint, client::ASCClient& client,
                    std::stop_token stop);

// Settles a write whose answer was lost: verify holds → applied; precondition no longer holds →
// failed "Outcome unknown: target holds <value>"; else the write is sent again, and a 409 answer
// to it is followed by up to three reads of verify, 5 seconds apart.
bool settleRequest(const ChangeRequest& request, const ChangeItem& item, client::ASCClient& client,
                   const platform::SleepFunction& sleep, ApplyReport& report, std::stop_token stop);

}  // namespace cvn::changes::ChangeSetApplier
