/*
 * Reads one app's customer reviews page by page and settles which of them still lack a reply.
 * list() builds the first request with pageRequest, turns a page into rows, filters them, and goes
 * on through next links until a stop condition holds. For an unanswered-only query, the rows a
 * page leaves go through withoutReplies, which runs hasReply concurrently. No state outlives a
 * call; the stop token is handed down to the requests.
 */
#include "core/reviews/review_list.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::reviews::Reviews {

namespace {

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The ID is checked before it is joined into the path. An empty rating or territory counts as
// absent and adds no filter.
client::Endpoint pageRequest(const std::string& appID, const ReviewQuery& query, int pageSize) {
  client::checkPathSegment(appID);
  client::QueryPairs pairs{{"limit", std::to_string(pageSize)}, {"sort", "-createdDate"}, {"include", "response"}};
  if (present(query.rating)) pairs.emplace_back("filter[rating]", *query.rating);
  if (present(query.territory)) pairs.emplace_back("filter[territory]", platform::uppercased(*query.territory));
  if (query.unanswered) pairs.emplace_back("exists[publishedResponse]", "false");
  return client::Endpoint("/v1/apps/" + appID + "/customerReviews", std::move(pairs));
}

ReviewList list(client::ASCClient& client, const std::string& appID, const ReviewQuery& query,
                std::stop_token stop) {
  // A zero or negative limit becomes 1, so the cast to an unsigned size below cannot wrap.
  const int limit = std::max(query.limit, 1);
  const std::size_t wanted = static_cast<std::size_t>(limit);
  ReviewList result;
  result.appID = appID;
  int followed = 0;
  ReviewPage page =
      client.get<ReviewPage>(pageRequest(appID, query, std::min(limit, maxPageSize)), requestTimeout, stop);
  for (;;) {
    if (!result.total && page.meta && page.meta->paging && page.meta->paging->total) {
      result.total = page.meta->paging->total;
    }
    bool reachedSince = false;
    std::vector<ReviewRow> kept;
    for (ReviewRow& row : rows(page, appID)) {
      // Newest first: the first row older than `since` ends the whole read.
      if (query.since && createdBefore(row, *query.since)) {
        // The newer rows already kept from this page still go through the steps below before the
        // loop ends.
        reachedSince = true;
        break;
      }
      if (query.unanswered && row.response) continue;
      kept.push_back(std::move(row));
    }
    // Done page by page, before the limit is tested, so rows dropped here do not use up the limit.
    if (query.unanswered) kept = withoutReplies(client, kept, stop);
    result.reviews.insert(result.reviews.end(), std::make_move_iterator(kept.begin()),
                          std::make_move_iterator(kept.end()));
    if (reachedSince || !page.links || !page.links->next) break;
    // Checked before the limit, so that a foreign link fails the read even when it has enough rows.
    const std::string& next = page.links->next->text();
    if (!client.isAPIURL(next)) throw api::ASCError::foreignLink(next);
    if (result.reviews.size() >= wanted || followed >= maxFollowedLinks) break;
    ++followed;
    // next refers into page, so the endpoint is built from it before the assignment replaces the
    // page.
    page = client.get<ReviewPage>(client::Endpoint::fromLink(next), requestTimeout, stop);
  }
  if (result.reviews.size() > wanted) result.reviews.resize(wanted);
  // Counted after the cut, from the rows alone: without the unanswered filter no reply check runs,
  // so a reply missing from the page leaves its row counted.
  result.unanswered = static_cast<int>(
      std::count_if(result.reviews.begin(), result.reviews.end(), [](const ReviewRow& row) { return !row.response; }));
  return result;
}

bool hasReply(client::ASCClient& client, const ReviewRow& row, std::stop_token stop) {
  try {
    client::checkPathSegment(row.id);
    const client::Endpoint endpoint("/v1/customerReviews/" + row.id + "/relationships/response");
    return client.get<api::LinkageDocument>(endpoint, requestTimeout, std::move(stop)).data.has_value();
  } catch (const platform::CancellationError&) {
    // Rethrown ahead of the catch-all, which would turn a cancelled check into an unanswered
    // review.
    throw;
  } catch (...) {
    platform::passOutOfMemory();
    // Any failure counts as no reply: the review stays in the list as unanswered.
    return false;
  }
}

std::vector<ReviewRow> withoutReplies(client::ASCClient& client, const std::vector<ReviewRow>& rows,
                                      std::stop_token stop) {
  const std::vector<bool> replied = platform::concurrentMap(
      rows, requestsInFlight, [&client](const ReviewRow& row, std::stop_token childStop) {
        return hasReply(client, row, std::move(childStop));
      },
      std::move(stop));
  std::vector<ReviewRow> result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!replied[i]) result.push_back(rows[i]);
  }
  return result;
}

}  // namespace cvn::reviews::Reviews
