#pragma once
// ReviewReplies: plans a developer's public reply to one customer review, the replacement of an
// earlier reply (its removal, then the new reply) or the removal alone. Nothing is written when
// planning: each planner reads the review and returns a change set of request steps that the
// applier runs later, each guarded by a check of the review's reply. Stateless and thread-safe.
// Refusals are api::ASCError (invalidInput, notFound) with the message the user reads; the
// client's failures and platform::CancellationError pass unchanged.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/documents.h"
#include "core/api/review_records.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/reviews/review_rows.h"

namespace cvn::reviews::ReviewReplies {

inline constexpr std::string_view replyCommand = "reply";
inline constexpr std::string_view deleteCommand = "delete-reply";
// The longest reply App Store Connect takes, in Unicode scalars.
inline constexpr std::size_t maxReplyLength = 5970;
inline constexpr std::string_view textRequiredMessage =
    "Reply text required (pass it as an argument, or - to read stdin)";

struct Plan {
  ReviewRow review{};                          // as read at planning time, with its current reply
  std::optional<changes::ChangeSet> changeSet;  // absent when there is nothing to do
  std::optional<std::string> text;             // the trimmed reply text (reply plans only)
};

// The API's answer for one review: the review and its included resources.
struct SingleReviewDocument {
  api::Resource<api::CustomerReviewAttributes> data{};
  std::optional<std::vector<api::IncludedResource>> included{};
  static constexpr auto fields = api::fields(api::field("data", &SingleReviewDocument::data),
                                             api::field("included", &SingleReviewDocument::included));
};

// The reply as it stands: its ID and state, each absent when App Store Connect gives none.
struct CurrentResponse {
  std::optional<std::string> id{};
  std::optional<std::string> state{};
};

// A reply of `text` to the review. The text is made valid UTF-8 (ill-formed bytes become U+FFFD)
// and trimmed of white space and line breaks; empty, or longer than maxReplyLength scalars, it is
// refused before anything is read. A review that has a reply is refused unless `replace` is set;
// then the plan removes that reply first. The change set is always present.
Plan planReply(client::ASCClient& client, const std::string& accountKeyID, const std::string& reviewID,
               std::string_view text, bool replace, std::chrono::system_clock::time_point now, std::stop_token stop);

// The removal of the review's reply; no change set when the review has none.
Plan planDelete(client::ASCClient& client, const std::string& accountKeyID, const std::string& reviewID,
                std::chrono::system_clock::time_point now, std::stop_token stop);

// The review with its reply (appID empty). A reply named by the review but missing from the
// included resources counts with empty texts; only when the review names none is its reply read
// separately, and any failure of that read means no reply. ASCError notFound "No review with id
// <id>" when the review does not exist.
ReviewRow loadReview(client::ASCClient& client, const std::string& reviewID, std::stop_token stop);

// The review's reply as it stands now. Errors pass through.
CurrentResponse currentResponse(client::ASCClient& client, const std::string& reviewID, std::stop_token stop);

// The request step that deletes reply `responseID` (whose text is `responseText`) of the review,
// when the review's reply is still that one, verified by the review having no reply.
changes::ChangeItem deleteItem(const std::string& reviewID, const std::string& responseID,
                               const std::string& responseText);

}  // namespace cvn::reviews::ReviewReplies
