#pragma once
// Writing attribute updates: a run of "update" items is cut into one group per resource, and each
// group is written as one PATCH between a fresh read of the resource and a comparison of the
// answer with the planned values; a PATCH that got no answer is settled by reading back. Every
// outcome goes into the ApplyReport. Reentrant (the report is the caller's); writeGroup and
// settleGroup throw nothing but std::bad_alloc, the pure helpers neither.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"

namespace cvn::changes::ChangeSetApplier {

// Seconds allowed for each read and PATCH of a group.
inline constexpr double updateTimeout = 30;

// The items grouped by resource (type and id), groups in the order in which their resource first
// appears, items of a group in their order.
std::vector<std::vector<ChangeItem>> groupUpdates(const std::vector<ChangeItem>& items);

// Reads the group's resource, sorts each item into already done (applied), to write, or changed
// since the plan (skipped with the live value), PATCHes the items to write in one request and
// compares the answer. Returns true when the rest of the plan must stop: only when App Store
// Connect refused the PATCH with an error whose code is exactly "STATE_ERROR".
bool writeGroup(const std::vector<ChangeItem>& group, client::ASCClient& client, ApplyReport& report,
                std::stop_token stop);

// {"data": {"type": type, "id": id, "attributes": {field: new or ""}}}; a later item of the same
// field wins.
api::JSONValue updateBody(std::string_view resourceType, std::string_view resourceID,
                          const std::vector<ChangeItem>& toWrite);

// Records each item as applied when `attributes` hold its planned new value, else as failed with
// "ASC holds "<value>" after the write" ("ASC holds null after the write" when absent).
void verifyUpdates(const std::vector<ChangeItem>& toWrite, const api::JSONValue& attributes, ApplyReport& report);

// Settles a PATCH of `document` to `resource` whose outcome is unknown: reads the resource again;
// all new values there: applied; all old values: the PATCH is sent once more and its answer
// compared; a mix: compared as read. Failures become "Outcome unknown, re-read failed: <error>".
void settleGroup(const std::vector<ChangeItem>& toWrite, const client::Endpoint& resource,
                 const api::JSONValue& document, client::ASCClient& client, ApplyReport& report, std::stop_token stop);

}  // namespace cvn::changes::ChangeSetApplier
