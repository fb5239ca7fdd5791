/*
 * Builds the change sets that send one product to App Review or pull an app's review submissions
 * back out. Both planners only read through the client, then describe each write as a request with
 * its checks and gather the items with ChangeSet::create. When submitting, the resolved product's
 * kind picks the endpoints and its state decides whether there is a request at all. When
 * cancelling, the plan and withdrawable share reviewSubmissions, so the count and the plan use the
 * same filter. Nothing is kept between calls: each one lists again and may see newer states.
 */
#include "core/products/product_submission.h"

#include <utility>

#include "core/api/json_links.h"
#include "core/client/endpoint.h"

namespace cvn::products {

using api::JSONValue;
using api::linkTo;
using changes::ChangeItem;
using changes::ChangeRequest;

namespace ProductSubmission {

Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
          std::string_view productID, std::chrono::system_clock::time_point now, std::stop_token stop) {
  Plan result;
  result.product = ProductRef::resolve(productID, appID, client, std::move(stop));
  // Refers into result, so result.product must stay unmoved while the rest of the function uses
  // it.
  const ProductRef& product = result.product;
  const bool iap = product.kind == pricing::PriceKind::iap;
  const std::string type = iap ? "inAppPurchaseSubmissions" : "subscriptionSubmissions";
  std::vector<ChangeItem> items;
  // A product in another state gives an empty item list. The change set is still created and
  // carries the state, so the caller can tell why there is nothing to do.
  if (product.state == "READY_TO_SUBMIT") {
    // The ID is checked before it is joined into a path.
    client::checkPathSegment(product.id);
    // The two kinds are read under different API versions although both are submitted under /v1.
    // An in-app purchase with ID 42 is read at /v2/inAppPurchases/42 and submitted by a POST to
    // /v1/inAppPurchaseSubmissions.
    const std::string productPath = (iap ? "/v2/inAppPurchases/" : "/v1/subscriptions/") + product.id;
    ChangeRequest request;
    request.method = "POST";
    request.path = "/v1/" + type;
    // The relationship name and the linked type are separate strings: an in-app purchase sits
    // under "inAppPurchaseV2" but its link has the type "inAppPurchases".
    request.body = JSONValue::object(
        {{"data", JSONValue::object(
                      {{"type", type},
                       {"relationships",
                        JSONValue::object({{iap ? "inAppPurchaseV2" : "subscription",
                                            linkTo(iap ? "inAppPurchases" : "subscriptions", product.id)}})}})}});
    // Both checks read the product itself, not the submission the POST creates, because the
    // product's state is what shows the change.
    request.precondition = ChangeRequest::Check{productPath, std::nullopt, "data.attributes.state",
                                                JSONValue("READY_TO_SUBMIT"), std::nullopt};
    request.verify = ChangeRequest::Check{productPath, std::nullopt, "data.attributes.state",
                                          JSONValue("WAITING_FOR_REVIEW"), std::nullopt};
    items.push_back(ChangeItem::request(type, product.id, "submit " + std::string(productID), std::nullopt,
                                        "READY_TO_SUBMIT", "WAITING_FOR_REVIEW", request));
  }
  result.changeSet = changes::ChangeSet::create({.command = "submit-product",
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .state = product.state,
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

}  // namespace ProductSubmission

namespace SubmissionCancel {

std::vector<Submission> reviewSubmissions(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                          std::stop_token stop) {
  std::vector<Submission> kept;
  // The loop variable is not const, so a submission that is kept can be moved out of the listing
  // instead of copied.
  for (auto& submission :
       client
           .list<api::ReviewSubmissionAttributes>(
               client::Endpoint("/v1/reviewSubmissions", {{"filter[app]", std::string(appID)},
                                                          {"filter[platform]", std::string(api::platformRawValue(platform))},
                                                          {"limit", "200"}}),
               std::move(stop))
           .data) {
    // Missing attributes or a missing state become an empty string, which matches neither state
    // below, so such a submission is dropped.
    const std::string state = submission.attributes ? submission.attributes->state.value_or("") : "";
    if (state == "WAITING_FOR_REVIEW" || state == "READY_FOR_REVIEW") kept.push_back(std::move(submission));
  }
  return kept;
}

std::size_t withdrawable(client::ASCClient& client, std::string_view appID, api::Platform platform,
                         std::stop_token stop) {
  // Costs the same listing requests as planning, since the submissions are fetched just to be
  // counted.
  return reviewSubmissions(client, appID, platform, std::move(stop)).size();
}

changes::ChangeSet plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                        api::Platform platform, std::chrono::system_clock::time_point now, std::stop_token stop) {
  std::vector<ChangeItem> items;
  for (const Submission& submission : reviewSubmissions(client, appID, platform, std::move(stop))) {
    client::checkPathSegment(submission.id);
    // The filter let through only submissions with one of its two states, so this holds a value
    // and the empty fallback below is not reached.
    const std::optional<std::string> state = submission.attributes ? submission.attributes->state : std::nullopt;
    const std::string path = "/v1/reviewSubmissions/" + submission.id;
    ChangeRequest request;
    request.method = "PATCH";
    request.path = path;
    request.body = JSONValue::object(
        {{"data", JSONValue::object({{"type", "reviewSubmissions"},
                                     {"id", submission.id},
                                     {"attributes", JSONValue::object({{"canceled", true}})}})}});
    // Compares with the exact state seen now, not with the set of withdrawable states: a
    // submission planned at READY_FOR_REVIEW no longer matches once it is WAITING_FOR_REVIEW.
    request.precondition =
        ChangeRequest::Check{path, std::nullopt, "data.attributes.state", JSONValue(state.value_or("")), std::nullopt};
    // Each request touches its own submission and uses no result of another.
    request.independent = true;
    items.push_back(ChangeItem::request("reviewSubmissions", submission.id, "cancel submission", std::nullopt, state,
                                        "CANCELING", request));
  }
  return changes::ChangeSet::create({.command = "cancel-submission",
                                     .accountKeyID = std::string(accountKeyID),
                                     .appID = std::string(appID),
                                     .platform = std::string(api::platformRawValue(platform)),
                                     .items = std::move(items),
                                     .now = now});
}

}  // namespace SubmissionCancel

}  // namespace cvn::products
