#pragma once
// The reviews inbox: the unanswered reviews of every app of an account, one page per app read 20
// at a time, rows that App Store Connect already holds a reply for dropped and counted as awaiting
// moderation, grouped by app (newest group first) with the app's name on every row, and the apps
// whose reviews failed to load. Stateless and thread-safe. inbox() throws api::ASCError when the
// app list cannot be read or is empty, and platform::CancellationError; one app's failure never
// fails the inbox.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/api/asc_error.h"
#include "core/client/asc_client.h"
#include "core/reviews/review_rows.h"

namespace cvn::reviews::Reviews {

inline constexpr int maxInboxLimit = 200;
inline constexpr std::string_view noAppsMessage = "Could not retrieve the app list";

// One app's candidates: its rows, or the error that ended the read.
struct AppInboxRows {
  std::string appID{};
  std::vector<ReviewRow> rows{};
  std::optional<api::ASCError> error{};
};

// The inbox of the account: per app, `query.limit` cut to 1...200 reviews with "unanswered" always
// asked for, `rating`, `territory` and `since` as given.
ReviewInbox inbox(client::ASCClient& client, const ReviewQuery& query, std::stop_token stop);

// One page of the app's reviews (next links are not followed) without the rows that have a reply
// or were created before `query.since` (each row tested on its own, in page order). A failure of
// the read is returned as the error: an ASCError unchanged, any other as ASCError transport.
AppInboxRows appInboxRows(client::ASCClient& client, const std::string& appID, const ReviewQuery& query,
                          std::stop_token stop);

// The order of the app groups: by the `created` text of each app's first row, larger first; equal
// texts by app ID, smaller first.
std::vector<std::string> inboxOrder(const std::map<std::string, std::string>& firstCreated);

}  // namespace cvn::reviews::Reviews
