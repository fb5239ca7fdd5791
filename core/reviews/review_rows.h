#pragma once
// The values of the customer-review operations: one review with its reply (ReviewRow), the filter
// of a review read (ReviewQuery), one app's list and the inbox across apps with their printed JSON
// forms, the page in which App Store Connect returns reviews, and the pure functions around them:
// the --rating and --since filters and the turning of a page into rows. Plain values; every
// function is reentrant. parseRating and parseSince throw api::ASCError invalidInput; decoding
// throws api::DecodingError; nothing else here throws.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/documents.h"
#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"
#include "core/api/review_records.h"

namespace cvn::reviews {

// One customer review as the program shows it; its identity in lists is `id`.
struct ReviewRow {
  // The developer's reply to the review; texts are empty where App Store Connect gave nothing.
  struct Response {
    std::string id{};        // the customerReviewResponses resource
    std::string state{};     // as App Store Connect gives it
    std::string body{};      // responseBody
    std::string modified{};  // lastModifiedDate

    static constexpr auto fields =
        api::fields(api::field("id", &Response::id), api::field("state", &Response::state),
                    api::field("body", &Response::body), api::field("modified", &Response::modified));
    api::OrderedJSON toJSON() const;
    friend bool operator==(const Response&, const Response&) = default;
  };

  std::string id{};
  std::string appID{};  // as the caller gave it; empty when the caller had none
  std::int64_t rating = 0;  // 1 to 5 as App Store Connect gives it; 0 when absent
  std::string title{};
  std::string body{};
  std::string nickname{};
  std::string territory{};
  std::string created{};  // createdDate exactly as given (ISO 8601), empty when absent
  std::optional<Response> response{};
  std::optional<std::string> appName{};  // set only by the inbox

  // Reading requires every key but "response" and "app_name" (absent when missing or null).
  static constexpr auto fields = api::fields(
      api::field("id", &ReviewRow::id), api::field("app_id", &ReviewRow::appID), api::field("rating", &ReviewRow::rating),
      api::field("title", &ReviewRow::title), api::field("body", &ReviewRow::body),
      api::field("nickname", &ReviewRow::nickname), api::field("territory", &ReviewRow::territory),
      api::field("created", &ReviewRow::created), api::field("response", &ReviewRow::response),
      api::field("app_name", &ReviewRow::appName));
  // Every key in the order above; "response" is null when there is no reply, "app_name" is left
  // out when absent.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const ReviewRow&, const ReviewRow&) = default;
};

// The filter of a review read. Not encoded.
struct ReviewQuery {
  int limit = 1;  // the most reviews to return; at least 1
  std::optional<std::string> rating{};     // "filter[rating]": digits 1-5 joined by commas (parseRating)
  std::optional<std::string> territory{};  // "filter[territory]", sent upper-cased
  bool unanswered = false;                 // only reviews without a reply
  std::optional<std::string> since{};      // the earliest creation day, "yyyy-MM-dd" (parseSince)

  ReviewQuery() = default;
  // A limit below 1 is stored as 1. An empty rating or territory counts as absent wherever the
  // query is used.
  explicit ReviewQuery(int limit, std::optional<std::string> rating = std::nullopt,
                       std::optional<std::string> territory = std::nullopt, bool unanswered = false,
                       std::optional<std::string> since = std::nullopt);
};

// The reviews of one app.
struct ReviewList {
  std::string appID{};
  std::vector<ReviewRow> reviews{};      // newest first
  int unanswered = 0;                    // rows of `reviews` without a response
  std::optional<std::int64_t> total{};  // meta.paging.total as App Store Connect reports it

  static constexpr auto fields =
      api::fields(api::field("app_id", &ReviewList::appID), api::field("reviews", &ReviewList::reviews),
                  api::field("unanswered", &ReviewList::unanswered), api::field("total", &ReviewList::total));
  // "total" only when present.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const ReviewList&, const ReviewList&) = default;
};

// The unanswered reviews of every app of an account.
struct ReviewInbox {
  std::vector<ReviewRow> reviews{};  // grouped by app, each row with appName set
  int unanswered = 0;                // the number of `reviews`
  int awaitingModeration = 0;        // dropped: App Store Connect holds a reply the page did not show
  int appsChecked = 0;               // apps the account listed, failed ones included
  std::map<std::string, std::string> failed{};  // app ID -> error message

  static constexpr auto fields = api::fields(
      api::field("reviews", &ReviewInbox::reviews), api::field("unanswered", &ReviewInbox::unanswered),
      api::field("awaiting_moderation", &ReviewInbox::awaitingModeration),
      api::field("apps_checked", &ReviewInbox::appsChecked), api::field("failed", &ReviewInbox::failed));
  api::OrderedJSON toJSON() const;
  friend bool operator==(const ReviewInbox&, const ReviewInbox&) = default;
};

// One page of an App Store Connect customer-review list. Only read.
struct ReviewPage {
  struct Meta {
    struct Paging {
      std::optional<std::int64_t> total{};
      static constexpr auto fields = api::fields(api::field("total", &Paging::total));
    };
    std::optional<Paging> paging{};
    static constexpr auto fields = api::fields(api::field("paging", &Meta::paging));
  };

  std::vector<api::Resource<api::CustomerReviewAttributes>> data{};
  std::optional<std::vector<api::IncludedResource>> included{};
  std::optional<api::PageLinks> links{};
  std::optional<Meta> meta{};

  static constexpr auto fields =
      api::fields(api::field("data", &ReviewPage::data), api::field("included", &ReviewPage::included),
                  api::field("links", &ReviewPage::links), api::field("meta", &ReviewPage::meta));
};

namespace Reviews {

inline constexpr std::string_view ratingMessage = "--rating takes 1-5, a list (1,2) or a range (1-3)";
inline constexpr std::string_view sinceMessage = "--since takes YYYY-MM-DD or a span like 90d, 6m, 2y";

// The "filter[rating]" text of a --rating option ("5,1" -> "1,5", "3-1" -> "1,2,3"); empty when
// the text names no rating. Throws ASCError invalidInput (ratingMessage).
std::string parseRating(std::string_view text);

// The day of a --since option: "yyyy-MM-dd" as given (not validated further), or a span of days,
// months or years ("90d", "6m", "2 y") back from `now` in the UTC calendar, a month or year step
// keeping the day of the month where the target month has it, else giving its last day. Throws
// ASCError invalidInput (sinceMessage), also for a span whose day falls outside years 1 to 9999.
std::string parseSince(std::string_view text, std::chrono::system_clock::time_point now);

// Compiles the patterns of parseSince (startup::prepareICU).
void prepare();

// The row of one review resource: its reply is named by the "response" relationship (the first
// identifier of a list) and read from the page's included resources; a reply named but missing
// there keeps its ID with empty texts. appName is absent. Never fails.
ReviewRow row(const api::Resource<api::CustomerReviewAttributes>& review, const ReviewPage& page,
              const std::string& appID);

// row() of each review of the page, in page order.
std::vector<ReviewRow> rows(const ReviewPage& page, const std::string& appID);

// Whether a row's creation day (the first 10 characters of `created`, compared as text, with no
// time-zone conversion) sorts before `since`; an empty `created` sorts before every day.
bool createdBefore(const ReviewRow& row, std::string_view since);

}  // namespace Reviews

}  // namespace cvn::reviews
