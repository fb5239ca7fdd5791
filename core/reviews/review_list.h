#pragma once
// Reviews of one app: the page request of an app's customer reviews (newest first, replies
// included), the paged read with its since and unanswered filters and counts, and the reply check
// that finds replies the review page does not show. Stateless and thread-safe. list() throws the
// first error of a page read (api::ASCError, also foreignLink for a next link off the API) and
// platform::CancellationError; the reply checks never throw but for cancellation and std::bad_alloc.

#include <stop_token>
#include <string>
#include <vector>

#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "core/reviews/review_rows.h"

namespace cvn::reviews::Reviews {

inline constexpr int maxPageSize = 200;
// Next-page links a read follows at most: 25 pages in all.
inline constexpr int maxFollowedLinks = 24;
// Requests in flight at once: reply checks, and the per-app reads of the inbox.
inline constexpr int requestsInFlight = 20;
inline constexpr double requestTimeout = 30;  // seconds

// The first page of an app's reviews: "/v1/apps/<app>/customerReviews" with "limit" (pageSize),
// "sort" "-createdDate", "include" "response", then "filter[rating]", "filter[territory]"
// (upper-cased) and "exists[publishedResponse]" "false" as the query asks. `since` is not sent.
// Throws ASCError invalidInput for an app ID that is not one path segment.
client::Endpoint pageRequest(const std::string& appID, const ReviewQuery& query, int pageSize);

// The app's reviews, newest first: pages of min(limit, 200) reviews, following next links (at most
// 24) until `limit` rows are collected, a row older than `since` ends the read, or the pages end.
// An unanswered-only read drops rows with a reply, also those whose reply only the reply check
// finds. `total` is the first total a page reports.
ReviewList list(client::ASCClient& client, const std::string& appID, const ReviewQuery& query,
                std::stop_token stop);

// Whether App Store Connect holds a reply for the review (its "response" relationship names one).
// Any failure of the read gives false.
bool hasReply(client::ASCClient& client, const ReviewRow& row, std::stop_token stop);

// The rows for which hasReply is false, in input order; 20 checks at a time.
std::vector<ReviewRow> withoutReplies(client::ASCClient& client, const std::vector<ReviewRow>& rows,
                                      std::stop_token stop);

}  // namespace cvn::reviews::Reviews
