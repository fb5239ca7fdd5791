#pragma once
// ProductSubmission: the plan that submits one in-app purchase or subscription for App Review
// ("submit-product"); SubmissionCancel: an app's review submissions that can still be withdrawn on
// one platform and the plan that withdraws them ("cancel-submission"). Planners only read; the
// writes happen when the plan is applied, each guarded by a re-read of the state seen now.
// Stateless. Throw api::ASCError (the product lookup's refusal, the client's errors) and
// platform::CancellationError.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/products/product_lookup.h"

namespace cvn::products {

namespace ProductSubmission {

struct Plan {
  ProductRef product{};
  changes::ChangeSet changeSet{};
};

// The product found by its product ID and a change set that creates its review submission: one
// POST when its state is exactly "READY_TO_SUBMIT" (precondition: still so; verify: the product
// is "WAITING_FOR_REVIEW"), no item otherwise. The change set's `state` is the product's.
Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
          std::string_view productID, std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace ProductSubmission

namespace SubmissionCancel {

using Submission = api::Resource<api::ReviewSubmissionAttributes>;

// The app's review submissions on the platform (every page) that are "WAITING_FOR_REVIEW" or
// "READY_FOR_REVIEW", in the order listed.
std::vector<Submission> reviewSubmissions(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                          std::stop_token stop);

// How many reviewSubmissions there are.
std::size_t withdrawable(client::ASCClient& client, std::string_view appID, api::Platform platform,
                         std::stop_token stop);

// One independent PATCH "canceled": true per withdrawable submission, each guarded by its state
// at planning; no items when there is none.
changes::ChangeSet plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                        api::Platform platform, std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace SubmissionCancel

}  // namespace cvn::products
