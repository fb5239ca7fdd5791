/*
 * Turns a reply or a removal into a change set of at most two request steps; the only requests
 * sent here are reads. Both planners go through loadReview, which settles whether the review has a
 * reply, first from what the review names and then from a separate read of the reply path. That
 * answer picks the steps: a POST alone, a DELETE alone, or a DELETE followed by a POST. Both kinds
 * of step check the same reply path before and after they run, so their order matters: the POST
 * expects no reply, which holds for a replacement once the DELETE is done.
 */
#include "core/reviews/review_replies.h"

#include <fmt/format.h>

#include <utility>

#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::reviews::ReviewReplies {

namespace {

using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;

constexpr std::string_view kResponseType = "customerReviewResponses";
constexpr double kTimeout = 30;

// P: the review's reply as a resource.
std::string responsePath(const std::string& reviewID) {
  // An ID such as "R1/../../apps" is refused with invalidInput here, before it can change which
  // path is requested.
  client::checkPathSegment(reviewID);
  return "/v1/customerReviews/" + reviewID + "/response";
}

std::string notFoundMessage(const std::string& reviewID) { return "No review with id " + reviewID; }

changes::ChangeSet changeSet(std::string_view command, const std::string& accountKeyID, std::vector<ChangeItem> items,
                             std::chrono::system_clock::time_point now) {
  // A review plan belongs to no app or platform: the review is named by its own ID.
  return changes::ChangeSet::create(
      {.command = std::string(command), .accountKeyID = accountKeyID, .items = std::move(items), .now = now});
}

// `replaced` is the text of the reply that an earlier step removes; it becomes the item's old
// value and is nullopt for a first reply. The resource ID is "new" because the reply gets its own
// ID when it is posted.
ChangeItem replyItem(const std::string& reviewID, const std::string& text, std::optional<std::string> replaced) {
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/customerReviewResponses";
  request.body = JSONValue::object(
      {{"data", JSONValue::object({{"type", JSONValue(kResponseType)},
                                   {"attributes", JSONValue::object({{"responseBody", JSONValue(text)}})},
                                   {"relationships",
                                    JSONValue::object({{"review", api::linkTo("customerReviews", reviewID)}})}})}});
  // The review has no reply when the post is made; when one is replaced, its removal ran first.
  request.precondition = ChangeRequest::Check{responsePath(reviewID), std::nullopt, "data.id", JSONValue(), std::nullopt};
  // Checked by text, not by ID: the new reply's ID is unknown at planning time, while the text is
  // the very one in the request body.
  request.verify = ChangeRequest::Check{responsePath(reviewID), std::nullopt, "data.attributes.responseBody",
                                        JSONValue(text), std::nullopt};
  request.output = "response_id";
  request.outputPointer = "data.id";
  return ChangeItem::request(std::string(kResponseType), "new", "reply", std::nullopt, std::move(replaced), text,
                             request);
}

}  // namespace

// `responseID` goes into the path as given, so the caller checks it as a path segment first, as
// both planners do. responsePath checks `reviewID`.
ChangeItem deleteItem(const std::string& reviewID, const std::string& responseID, const std::string& responseText) {
  ChangeRequest request;
  request.method = "DELETE";
  request.path = "/v1/customerReviewResponses/" + responseID;
  // Tied to the ID seen when planning: if P1 was planned for removal and the review now has P9,
  // the check does not hold.
  request.precondition =
      ChangeRequest::Check{responsePath(reviewID), std::nullopt, "data.id", JSONValue(responseID), std::nullopt};
  request.verify = ChangeRequest::Check{responsePath(reviewID), std::nullopt, "data.id", JSONValue(), std::nullopt};
  return ChangeItem::request(std::string(kResponseType), responseID, "delete reply", std::nullopt, responseText,
                             std::nullopt, request);
}

ReviewRow loadReview(client::ASCClient& client, const std::string& reviewID, std::stop_token stop) {
  // Needed here because this path is joined directly, without responsePath and its check.
  client::checkPathSegment(reviewID);
  SingleReviewDocument document;
  try {
    document = client.get<SingleReviewDocument>(
        client::Endpoint("/v1/customerReviews/" + reviewID, {{"include", "response"}}), kTimeout, stop);
  } catch (const api::ASCError& error) {
    // Only a 404 from the API is reworded to name the review. Other errors, such as a 401, leave
    // through the rethrow with their own kind and message.
    if (error.kind() == api::ASCError::Kind::api && error.status() == 404) {
      throw api::ASCError::notFound(notFoundMessage(reviewID));
    }
    throw;
  }
  // Wrapped as a page of one review, so that Reviews::rows finds the reply by the same linkage and
  // included lookup as for lists.
  ReviewPage page;
  page.data.push_back(std::move(document.data));
  page.included = std::move(document.included);
  std::vector<ReviewRow> rows = Reviews::rows(page, "");
  if (rows.empty()) throw api::ASCError::notFound(notFoundMessage(reviewID));
  ReviewRow review = std::move(rows.front());
  // A reply the review names counts even when the included resources lack it.
  if (review.response) return review;

  std::optional<api::Resource<api::CustomerReviewResponseAttributes>> reply;
  try {
    reply = client
                .get<api::OptionalSingle<api::CustomerReviewResponseAttributes>>(
                    client::Endpoint(responsePath(reviewID)), kTimeout, stop)
                .data;
  } catch (const platform::CancellationError&) {
    // Must stand before the catch-all, which would otherwise turn a cancelled read into a review
    // without a reply.
    throw;
  } catch (...) {
    platform::passOutOfMemory();
    // Planned as if there were no reply; the reply step's precondition stops the post at apply
    // time if there is one after all.
    return review;
  }
  // A 200 answer with null data is the plain case of a review without a reply.
  if (!reply) return review;
  ReviewRow::Response response{reply->id, {}, {}, {}};
  // Without attributes the three texts stay empty, but the reply still counts because its ID is
  // known.
  if (const auto& attributes = reply->attributes) {
    response.state = attributes->state.value_or("");
    response.body = attributes->responseBody.value_or("");
    response.modified = attributes->lastModifiedDate.value_or("");
  }
  review.response = std::move(response);
  return review;
}

// Unlike loadReview, this asks the reply path alone and absorbs no failure: a 403 reaches the
// caller instead of reading as no reply. An unknown state stays nullopt here, where loadReview
// gives an empty string.
CurrentResponse currentResponse(client::ASCClient& client, const std::string& reviewID, std::stop_token stop) {
  const auto document = client.get<api::OptionalSingle<api::CustomerReviewResponseAttributes>>(
      client::Endpoint(responsePath(reviewID)), kTimeout, std::move(stop));
  CurrentResponse current;
  if (!document.data) return current;
  current.id = document.data->id;
  if (document.data->attributes) current.state = document.data->attributes->state;
  return current;
}

Plan planReply(client::ASCClient& client, const std::string& accountKeyID, const std::string& reviewID,
               std::string_view text, bool replace, std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Valid UTF-8 first, so that the saved plan is valid JSON and the count is of real characters.
  const std::string trimmed = platform::trimWhitespace(platform::repairedUTF8(text));
  if (trimmed.empty()) throw api::ASCError::invalidInput(std::string(textRequiredMessage));
  // Scalars, not bytes: 5970 emoji of four bytes each are 23880 bytes and still fit.
  const std::size_t length = platform::scalarCount(trimmed);
  if (length > maxReplyLength) {
    throw api::ASCError::invalidInput(
        fmt::format("Reply is {} characters; App Store Connect allows {}", length, maxReplyLength));
  }

  Plan plan;
  plan.review = loadReview(client, reviewID, std::move(stop));
  std::vector<ChangeItem> items;
  std::optional<std::string> replaced;
  if (const auto& existing = plan.review.response) {
    if (!replace) {
      throw api::ASCError::invalidInput("This review already has a reply (" + existing->state +
                                        "). Pass --replace to delete it and post this one");
    }
    // This ID comes from an API answer, yet it becomes part of the DELETE path, so it gets the
    // same check as the review's ID.
    client::checkPathSegment(existing->id);
    items.push_back(deleteItem(reviewID, existing->id, existing->body));
    replaced = existing->body;
  }
  // Added after the removal: the post's precondition is that the review has no reply, so in the
  // other order a replacement would stop at its first step.
  items.push_back(replyItem(reviewID, trimmed, std::move(replaced)));
  plan.changeSet = changeSet(replyCommand, accountKeyID, std::move(items), now);
  plan.text = trimmed;
  return plan;
}

Plan planDelete(client::ASCClient& client, const std::string& accountKeyID, const std::string& reviewID,
                std::chrono::system_clock::time_point now, std::stop_token stop) {
  Plan plan;
  plan.review = loadReview(client, reviewID, std::move(stop));
  // Without a reply the change set stays absent, while `plan.review` is still filled in for the
  // caller to show.
  if (const auto& existing = plan.review.response) {
    client::checkPathSegment(existing->id);
    plan.changeSet = changeSet(deleteCommand, accountKeyID, {deleteItem(reviewID, existing->id, existing->body)}, now);
  }
  return plan;
}

}  // namespace cvn::reviews::ReviewReplies
